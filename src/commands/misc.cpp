/*
 * Answers requests for the project's bill as JSON, writes CSV text handed in by the caller to a
 * file, and passes feedback requests on to the export. The bill is computed from the project,
 * while the CSV save works on its two arguments alone. Handlers return state and argument errors
 * as they come, but wrap error texts from the bodies as JSON strings first; a success with nothing
 * to report answers the text null.
 */
#include "commands/misc.h"

#include "bom/bill_of_materials.h"
#include "commands/dispatcher.h"
#include "json/writer.h"
#include "project/shared_project.h"
#include "user_feedback/feedback_export.h"

namespace ferrovanta {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct ExportFeedbackArgs {
    FeedbackInput input;
    std::string path;
};

}  // namespace

// The JSON keys are spelled out here, apart from the member names, so a member can be renamed
// without changing what the caller sends.
template <>
struct JsonDescription<ExportFeedbackArgs> {
    static constexpr auto record = json_record("export_feedback", json_field("input", &ExportFeedbackArgs::input),
                                               json_field("path", &ExportFeedbackArgs::path));
};

// Walks the path from its end, one component per pass. For "out/Bill.CSV/./" the passes see "",
// then ".", then "Bill.CSV", which is accepted.
bool has_csv_extension(std::string_view path) {
    // The final component: trailing separators and "." components name no file.
    std::string_view name;
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // Without a slash the rest becomes empty, which ends the loop for an input such as ".".
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
        if (last.empty() || last == ".") continue;
        name = last;
        break;
    }
    if (name.empty() || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    // The last dot decides, so "a.csv.gz" is judged by "gz"; a dot at position 0 belongs to the
    // name itself.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[0]) == 'c' && lower(ext[1]) == 's' && lower(ext[2]) == 'v';
}

std::string bill_of_materials_reply(SharedProject& shared) {
    const BillOfMaterials bill = shared.with([](Project& p) { return get_bill_of_materials(p); });
    std::string out;
    JsonWriter w(out);
    write_bill_of_materials_json(w, bill);
    return out;
}

Result<std::string> save_bill_of_materials(const std::string& path, std::string_view contents, FileSystemCalls& fs) {
    // Checked before any bytes are built, so a refused path never reaches the file system.
    if (!has_csv_extension(path)) return Err(json_string("Not a CSV file: " + path));
    std::string bytes;
    bytes.reserve(kByteOrderMark.size() + contents.size());
    bytes.append(kByteOrderMark).append(contents);
    if (auto saved = save_file_replacing(path, bytes, fs); !saved) return Err(json_string(saved.error()));
    return std::string("null");
}

void register_misc_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_bill_of_materials", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        return bill_of_materials_reply(**shared);
    });
    // Touches no project, so it takes no lock.
    (void)dispatcher.add("save_bill_of_materials", [](CommandContext& ctx) -> Result<std::string> {
        auto path = ctx.arg<std::string>("path");
        if (!path) return Err(path.error());
        auto contents = ctx.arg<std::string>("contents");
        if (!contents) return Err(contents.error());
        return save_bill_of_materials(*path, *contents);
    });
    // A task: the report and the archive are made on the blocking pool.
    (void)dispatcher.add("export_feedback", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                          ExportFeedbackArgs args) -> Result<std::string> {
        if (auto saved = export_feedback(shared, args.input, args.path); !saved) return Err(json_string(saved.error()));
        return std::string("null");
    }));
}

}  // namespace ferrovanta
