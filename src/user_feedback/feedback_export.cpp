/*
 * Turns a feedback report into the bytes of a ZIP archive and saves them to a path.
 * export_feedback builds the report, feedback_archive unpacks its attachments into entries, and
 * the result goes to save_file_replacing only once the archive is whole. ArchiveWriter wraps
 * libzip around a memory buffer: constructing it opens the archive, add() registers entries, and
 * finish() compresses them and reads the bytes back, so it comes last. A failure while opening is
 * remembered and returned by add() or finish().
 */
#include "user_feedback/feedback_export.h"

#include <cstdint>
#include <deque>
#include <memory>

#include <unicode/utf8.h>
#include <zip.h>

#include "common/base64.h"
#include "user_feedback/feedback_settings.h"
#include "user_feedback/gzip.h"
#include "user_feedback/unicode_text.h"

namespace ferrovanta {

namespace {

// Counted in code points, not bytes, so 60 accented letters of two bytes each give a stem of 120
// bytes.
constexpr std::size_t kMaxStemCharacters = 60;
// MS-DOS date of 1980-01-01 (day 1, month 1, year 0) and time 00:00:00: the
// same for every export, so two exports of one report are the same bytes.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The archive being built: its entries' bytes stay alive until it is closed.
class ArchiveWriter {
public:
    ArchiveWriter() {
        zip_error_t error;
        zip_error_init(&error);
        source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (source_ == nullptr) {
            failure_ = zip_error_text(&error);
        } else {
            // ZIP_TRUNCATE makes libzip start a new archive instead of looking for one in the
            // empty buffer.
            archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
            if (archive_ == nullptr) failure_ = zip_error_text(&error);
        }
        zip_error_fini(&error);
        // The open archive owns one reference to the source and releases it when closed. This
        // second reference keeps the buffer readable in finish() after zip_close, and the
        // destructor gives it back.
        if (source_ != nullptr) zip_source_keep(source_);
    }
    ~ArchiveWriter() {
        // Drops an archive that finish() did not close, without writing it. The destructor's body
        // runs before contents_ is destroyed, so the entries' buffers are still valid here.
        if (archive_ != nullptr) zip_discard(archive_);
        if (source_ != nullptr) zip_source_free(source_);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    Result<void> add(const std::string& name, std::string bytes) {
        if (failure_) return Err(*failure_);
        // libzip is given a pointer, not a copy, and reads the bytes in zip_close. A deque does
        // not move its existing elements on emplace_back, whereas a growing vector would move the
        // strings and could leave earlier pointers dangling.
        const std::string& kept = contents_.emplace_back(std::move(bytes));
        zip_source_t* entry = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
        if (entry == nullptr) return Err(zip_strerror(archive_));
        const zip_int64_t index = zip_file_add(archive_, name.c_str(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the entry source only when zip_file_add succeeds, so after a
            // failure it must be freed here.
            zip_source_free(entry);
            return Err(zip_strerror(archive_));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 6) != 0 ||
            zip_file_set_dostime(archive_, i, kDosTime, kDosDate, 0) != 0)
            return Err(zip_strerror(archive_));
        return {};
    }

    Result<std::string> finish() {
        if (failure_) return Err(*failure_);
        // On failure the archive stays open, so archive_ keeps its value and the destructor
        // discards it.
        if (zip_close(archive_) != 0) {
            std::string text = zip_strerror(archive_);
            return Err(std::move(text));
        }
        // A successful zip_close has freed the handle; clearing it stops the destructor from
        // discarding it again.
        archive_ = nullptr;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(source_, &stat) != 0 || zip_source_open(source_) != 0)
            return Err(zip_error_text(zip_source_error(source_)));
        std::string out(static_cast<std::size_t>(stat.size), '\0');
        const zip_int64_t read = zip_source_read(source_, out.data(), out.size());
        zip_source_close(source_);
        // A short read counts as a failure, so a truncated archive is not returned.
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
            return Err(zip_error_text(zip_source_error(source_)));
        return out;
    }

private:
    zip_source_t* source_ = nullptr;
    zip_t* archive_ = nullptr;
    std::optional<std::string> failure_;
    std::deque<std::string> contents_;
};

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::string sanitize_file_name(const std::optional<std::string>& name) {
    if (!name || name->empty()) return "project";
    std::string replaced;
    const auto n = static_cast<std::int32_t>(name->size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one whole UTF-8 sequence, so the bytes from start to i are one
        // character and a kept letter is copied with all its bytes. "Plan (v2)/A" becomes
        // "Plan__v2__A".
        U8_NEXT(name->data(), i, n, c);
        if (c == '-' || is_alphanumeric(c)) replaced.append(name->data() + start, static_cast<std::size_t>(i - start));
        else replaced += '_';
    }
    const std::size_t first = replaced.find_first_not_of('_');
    if (first == std::string::npos) return "project";
    const std::size_t last = replaced.find_last_not_of('_');
    const std::string trimmed = replaced.substr(first, last - first + 1);
    // The first 60 code points.
    const auto m = static_cast<std::int32_t>(trimmed.size());
    std::int32_t end = 0;
    // U8_FWD_1 steps over a whole character, so the cut does not split a UTF-8 sequence.
    for (std::size_t count = 0; end < m && count < kMaxStemCharacters; ++count) U8_FWD_1(trimmed.data(), end, m);
    std::string out = trimmed.substr(0, static_cast<std::size_t>(end));
    return out.empty() ? "project" : out;
}

std::string feedback_summary_text(const FeedbackReport& report, std::string_view contact_address) {
    std::string out;
    out.append("Ferrovanta - ").append(feedback_kind_label(report.kind)).append("\n");
    out.append("Send this file to ").append(contact_address).append(". / Envoyez ce fichier à ");
    out.append(contact_address).append(".\n\n");
    out.append("Report: ").append(report.id).append("\n");
    out.append("Date: ").append(report.created_at).append("\n");
    out.append("Name: ").append(report.name).append("\n");
    out.append("Email: ").append(report.email).append("\n");
    // A project without a name shows as "-", while an empty name or email leaves its line blank
    // after the label.
    out.append("Project: ").append(report.project_name.value_or("-")).append("\n");
    out.append("Version: ").append(report.app_version).append("\n");
    out.append("System: ").append(report.os).append(" ").append(report.arch).append("\n\n");
    out.append(report.message).append("\n");
    return out;
}

Result<std::string> feedback_archive(const FeedbackReport& report, std::string_view contact_address) {
    ArchiveWriter archive;
    if (auto r = archive.add("report.txt", feedback_summary_text(report, contact_address)); !r) return Err(r.error());
    if (auto r = archive.add("report.json", write_feedback_report_json(report)); !r) return Err(r.error());
    if (report.project_gz) {
        // An attachment that cannot be decoded is left out rather than failing the export;
        // report.json still carries it in encoded form. The same holds for the log and the
        // screenshot below.
        if (auto bytes = decode_gzip_base64(*report.project_gz)) {
            if (auto r = archive.add(sanitize_file_name(report.project_name) + ".fvx", as_text(*bytes)); !r)
                return Err(r.error());
        }
    }
    if (report.logs_gz) {
        if (auto bytes = decode_gzip_base64(*report.logs_gz)) {
            if (auto r = archive.add("console.log", as_text(*bytes)); !r) return Err(r.error());
        }
    }
    if (report.screenshot_png) {
        // The screenshot is plain base64, without the gzip layer of the other two attachments.
        if (auto bytes = base64_decode(*report.screenshot_png)) {
            if (auto r = archive.add("screenshot.png", as_text(*bytes)); !r) return Err(r.error());
        }
    }
    return archive.finish();
}

Result<void> export_feedback(SharedProject& shared, const FeedbackInput& input, const std::string& path,
                             FileSystemCalls& fs, const ReportSources& sources) {
    auto report = build_feedback_report(shared, input, sources);
    if (!report) return Err(std::move(report).error());
    auto archive = feedback_archive(*report, feedback_contact_address());
    if (!archive) return Err(std::move(archive).error());
    return save_file_replacing(path, *archive, fs);
}

}  // namespace ferrovanta
