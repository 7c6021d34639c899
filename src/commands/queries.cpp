#include "commands/queries.h"

#include <array>
#include <optional>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/network_reads.h"
#include "json/record_json.h"
#include "logger/logger.h"
#include "project/shared_project.h"
#include "rolling/locomotive_view.h"
#include "services/services.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(PageSetup)

namespace {

// The project reads copy what they need under the lock and write the reply
// after releasing it, so the execution step is held up only by the copy.

// The arguments of the reads by id.
struct IdArgs {
    std::uint32_t id = 0;
};
struct PrintArgs {
    std::optional<PageSetup> page;
};
struct GreetArgs {
    std::string name;
};

}  // namespace

template <>
struct JsonDescription<IdArgs> {
    static constexpr auto record = json_record("id", json_field("id", &IdArgs::id));
};
template <>
struct JsonDescription<PrintArgs> {
    static constexpr auto record =
        json_record("print_window", json_field("page", &PrintArgs::page, JsonFieldKind::Optional));
};
template <>
struct JsonDescription<GreetArgs> {
    static constexpr auto record = json_record("greet", json_field("name", &GreetArgs::name));
};

namespace {

Result<std::string> get_tracks(CommandContext&, SharedProject& shared) {
    auto ids = shared.with([](Project& p) { return p.infra.tracks.sorted_ids(); });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (TrackID id : ids) w.u64(id.value);
    w.end_array();
    return out;
}

Result<std::string> get_track(CommandContext&, SharedProject& shared, IdArgs args) {
    auto track = shared.with([&](Project& p) -> std::optional<TrackInstance> {
        const TrackInstance* t = p.infra.tracks.get(TrackID{args.id});
        if (!t) return std::nullopt;
        return *t;
    });
    if (!track) return std::string("null");
    std::string out;
    JsonWriter w(out);
    json_write(w, *track);
    return out;
}

Result<std::string> get_all_tracks(CommandContext&, SharedProject& shared) {
    auto tracks = shared.with([](Project& p) { return copy_tracks_sorted(p.infra); });
    return tracks_reply(tracks);
}

Result<std::string> get_locomotives(CommandContext&, SharedProject& shared) {
    auto ids = shared.with([](Project& p) { return p.locomotives.sorted_ids(); });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (LocomotiveID id : ids) w.u64(id.value);
    w.end_array();
    return out;
}

Result<std::string> get_all_locomotives(CommandContext&, SharedProject& shared) {
    auto views = shared.with([](Project& p) { return all_locomotive_views(p.locomotives, p.trains, p.infra); });
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const auto& view : views) write_locomotive_view_json(w, view);
    w.end_array();
    return out;
}

Result<std::string> get_locomotive(CommandContext&, SharedProject& shared, IdArgs args) {
    auto view =
        shared.with([&](Project& p) { return locomotive_view_by_id(p.locomotives, p.trains, p.infra, args.id); });
    if (!view) return std::string("null");
    std::string out;
    JsonWriter w(out);
    write_locomotive_view_json(w, *view);
    return out;
}

Result<std::string> get_log_history(CommandContext& ctx) {
    // The copy is taken under the logger's lock; the text is written after it.
    std::vector<LogEntry> entries = ctx.services().log().history();
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        write_log_entry_json(entries[i], out);
    }
    out += ']';
    return out;
}

// The page has laid out its sheets for the paper it names; the shell prints on
// that paper, since some web views lay out a print on their print operation's
// page setup rather than on the page's own page size. The window is looked at
// first.
Result<std::string> print_window(CommandContext& ctx) {
    if (!ctx.shell().main_window_exists()) return Err(json_string("The calling web view belongs to no window"));
    auto args = ctx.args<PrintArgs>();
    if (!args) return Err(args.error());
    std::optional<PrintPaper> paper;
    if (const auto& page = args->page) paper = PrintPaper{page->paper, page->width_mm, page->height_mm, page->landscape, page->margin_mm};
    Shell& shell = ctx.shell();
    auto posted = shell.run_on_main([&shell, paper] { shell.print_page(paper); });
    if (!posted) return Err(json_string(posted.error()));
    return std::string("null");
}

Result<std::string> greet(CommandContext&, GreetArgs args) {
    return json_string("Hello, " + args.name + "! The back end greets you.");
}

}  // namespace

void register_query_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("get_tracks", with_managed<SharedProject>(get_tracks));
    (void)dispatcher.add("get_track", with_managed<SharedProject>(get_track));
    (void)dispatcher.add("get_all_tracks", with_managed<SharedProject>(get_all_tracks));
    (void)dispatcher.add("get_locomotives", with_managed<SharedProject>(get_locomotives));
    (void)dispatcher.add("get_all_locomotives", with_managed<SharedProject>(get_all_locomotives));
    (void)dispatcher.add("get_locomotive", with_managed<SharedProject>(get_locomotive));
    (void)dispatcher.add("get_log_history", get_log_history);
    (void)dispatcher.add("print_window", print_window);
    (void)dispatcher.add("greet", with_managed<>(greet));
}

}  // namespace ferrovanta
