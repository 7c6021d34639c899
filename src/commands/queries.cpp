#include "commands/queries.h"

#include <array>
#include <optional>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/network_reads.h"
#include "logger/logger.h"
#include "project/shared_project.h"
#include "rolling/locomotive_view.h"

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

// The project reads copy what they need under the lock and write the reply
// after releasing it, so the execution step is held up only by the copy.

Result<std::string> get_tracks(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto ids = (*shared)->with([](Project& p) { return p.infra.tracks.sorted_ids(); });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (TrackID id : ids) w.u64(id.value);
    w.end_array();
    return out;
}

Result<std::string> get_track(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto id = ctx.arg<std::uint32_t>("id");
    if (!id) return Err(id.error());
    auto track = (*shared)->with([&](Project& p) -> std::optional<TrackInstance> {
        const TrackInstance* t = p.infra.tracks.get(TrackID{*id});
        if (!t) return std::nullopt;
        return *t;
    });
    if (!track) return std::string("null");
    std::string out;
    JsonWriter w(out);
    json_write(w, *track);
    return out;
}

Result<std::string> get_all_tracks(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto tracks = (*shared)->with([](Project& p) { return copy_tracks_sorted(p.infra); });
    return tracks_reply(tracks);
}

Result<std::string> get_locomotives(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto ids = (*shared)->with([](Project& p) { return p.locomotives.sorted_ids(); });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (LocomotiveID id : ids) w.u64(id.value);
    w.end_array();
    return out;
}

Result<std::string> get_all_locomotives(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto views = (*shared)->with([](Project& p) {
        std::vector<LocomotiveView> out;
        // sorted_ids gives ascending ids, so the views need no sort of their own.
        for (LocomotiveID id : p.locomotives.sorted_ids()) {
            if (auto view = locomotive_view_by_id(p.locomotives, p.trains, p.infra, id.value)) {
                out.push_back(std::move(*view));
            }
        }
        return out;
    });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const auto& view : views) write_locomotive_view_json(w, view);
    w.end_array();
    return out;
}

Result<std::string> get_locomotive(CommandContext& ctx) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    auto id = ctx.arg<std::uint32_t>("id");
    if (!id) return Err(id.error());
    auto view = (*shared)->with(
        [&](Project& p) { return locomotive_view_by_id(p.locomotives, p.trains, p.infra, *id); });
    if (!view) return std::string("null");
    std::string out;
    JsonWriter w(out);
    write_locomotive_view_json(w, *view);
    return out;
}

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
    (void)dispatcher.add("get_tracks", get_tracks);
    (void)dispatcher.add("get_track", get_track);
    (void)dispatcher.add("get_all_tracks", get_all_tracks);
    (void)dispatcher.add("get_locomotives", get_locomotives);
    (void)dispatcher.add("get_all_locomotives", get_all_locomotives);
    (void)dispatcher.add("get_locomotive", get_locomotive);
    (void)dispatcher.add("get_log_history", get_log_history);
    (void)dispatcher.add("print_window", print_window);
    (void)dispatcher.add("greet", greet);
}

}  // namespace ferrovanta
