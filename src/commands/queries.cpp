#include "commands/queries.h"

#include <array>

#include "commands/dispatcher.h"
#include "logger/logger.h"

namespace ferrovanta {

JsonResult<void> json_read(JsonIn& in, PageSetup& out) {
    static constexpr JsonField kFields[] = {{"paper"}, {"width_mm"}, {"height_mm"}, {"landscape"}, {"margin_mm"}};
    static constexpr JsonRecordSpec kSpec{"struct PageSetup", kFields};
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(out.paper);
            case 1: return in.read(out.width_mm);
            case 2: return in.read(out.height_mm);
            case 3: return in.read(out.landscape);
            default: return in.read(out.margin_mm);
        }
    });
}

namespace {

Result<std::string> get_log_history(CommandContext&) {
    // The copy is taken under the logger's lock; the text is written after it.
    std::vector<LogEntry> entries = log_history_snapshot();
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        write_log_entry_json(entries[i], out);
    }
    out += ']';
    return out;
}

Result<std::string> print_window(CommandContext& ctx) {
    if (!ctx.shell().main_window_exists()) return Err(json_string("The calling web view belongs to no window"));
    // Read only to refuse a malformed layout: the page has already laid out the sheet.
    auto page = ctx.optional_arg<PageSetup>("page");
    if (!page) return Err(page.error());
    Shell& shell = ctx.shell();
    auto posted = shell.run_on_main([&shell] { shell.print_page(); });
    if (!posted) return Err(json_string(posted.error()));
    return std::string("null");
}

Result<std::string> greet(CommandContext& ctx) {
    auto name = ctx.arg<std::string>("name");
    if (!name) return Err(name.error());
    return json_string("Hello, " + *name + "! The back end greets you.");
}

}  // namespace

void register_query_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_log_history", get_log_history);
    (void)dispatcher.add("print_window", print_window);
    (void)dispatcher.add("greet", greet);
}

}  // namespace ferrovanta
