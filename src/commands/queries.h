#pragma once
// The reads of the track pieces and locomotives (the page fills its mirror with
// two of them), the log history, the print of the window and the greeting.

#include <string>

#include "json/record.h"

namespace ferrovanta {

class CommandDispatcher;

// The page's paper layout for a print: the page lays out its sheets for it,
// and the shell prints on it.
struct PageSetup {
    std::string paper;
    double width_mm = 0;
    double height_mm = 0;
    bool landscape = false;
    double margin_mm = 0;
};

// Object form with all five keys, or an array of the five values in order.
template <>
struct JsonDescription<PageSetup> {
    static constexpr auto record = json_record("struct PageSetup",  //
                                               json_field("paper", &PageSetup::paper),
                                               json_field("width_mm", &PageSetup::width_mm),
                                               json_field("height_mm", &PageSetup::height_mm),
                                               json_field("landscape", &PageSetup::landscape),
                                               json_field("margin_mm", &PageSetup::margin_mm));
};
FV_JSON_RECORD(PageSetup);

void register_query_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
