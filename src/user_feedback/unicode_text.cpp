/*
 * Trims white space and classifies code points with ICU's property data. The trim walks UTF-8
 * inward from both ends and returns a view into the caller's bytes, which must outlive it.
 */
#include "user_feedback/unicode_text.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ferrovanta {

namespace {

// ICU's macros give a negative value for malformed bytes, so trimming stops there and keeps them.
bool is_unicode_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < n) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, n, c);
        if (!is_unicode_space(c)) break;
        begin = next;
    }
    std::int32_t end = n;
    // Text of nothing but space has begin at n already, so the result is empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), begin, previous, c);
        if (!is_unicode_space(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_alphanumeric(UChar32 c) {
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace ferrovanta
