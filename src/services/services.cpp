/*
 * Wires the back end's parts together, replacing null ones with defaults, and holds HostPort's
 * do-nothing bodies. Example listings run from a language's folder through the shelf to menu
 * groups, and host refreshes from the locked project through a copied view to the host.
 */
#include "services/services.h"

#include <utility>

#include "examples/example_projects.h"
#include "project/project.h"
#include "project/shared_project.h"

namespace ferrovanta {

std::shared_ptr<EventListener> HostPort::page_event_listener() { return null_event_listener(); }
void HostPort::emit(std::string_view, std::optional<std::string>) {}
void HostPort::remember_recent(const std::string&) {}
void HostPort::clear_recent() {}
void HostPort::remove_current_autosave() {}
void HostPort::refresh(const HostView&, MenuRefresh) {}

std::vector<ExampleMenuGroup> shipped_example_groups(const ExampleShelf& shelf, std::uint8_t language) {
    std::vector<ExampleMenuGroup> groups;
    auto folder = example_projects_dir(language);
    // A language without a folder yields an empty list, not an error.
    if (!folder) return groups;
    for (const ExampleGroup& group : shelf.groups(*folder)) {
        ExampleMenuGroup& menu = groups.emplace_back();
        menu.label = group.label;
        // Filled by position: name, layout_key, label.
        for (const ExampleProject& e : group.examples) menu.entries.push_back({e.name, e.prefix, e.maker_label});
    }
    return groups;
}

ExampleListing shipped_examples(std::shared_ptr<const ExampleShelf> shelf) {
    // The captured pointer keeps the shelf alive as long as any copy of the listing; the groups
    // are built anew on each call.
    return [shelf = std::move(shelf)](std::uint8_t language) { return shipped_example_groups(*shelf, language); };
}

// After these fallbacks no pointer is null, which the dereferencing accessors rely on. The listing
// may stay empty and must be tested before it is called.
Services::Services(std::shared_ptr<ProjectNeighbours> neighbours, std::shared_ptr<HostPort> host,
                   ExampleListing examples, std::optional<SensorEventSender> sensor_events,
                   std::shared_ptr<const ExampleShelf> shelf, std::shared_ptr<Log> log)
    : neighbours_(neighbours ? std::move(neighbours) : std::make_shared<ProjectNeighbours>()),
      host_(host ? std::move(host) : std::make_shared<HostPort>()),
      examples_(std::move(examples)),
      sensor_events_(std::move(sensor_events)),
      shelf_(shelf ? std::move(shelf) : std::make_shared<const ExampleShelf>()),
      log_(log ? std::move(log) : std::make_shared<Log>()) {}

HostView host_view(const Project& project) {
    HostView view;
    view.file_path = project.file_path;
    view.dirty = project.dirty;
    // back() on an empty stack is undefined, so the label then stays unset.
    if (!project.undo_stack.empty()) view.undo_label = project.undo_stack.back().label;
    if (!project.redo_stack.empty()) view.redo_label = project.redo_stack.back().label;
    return view;
}

void refresh_host(const Services& services, SharedProject& shared, MenuRefresh menu) {
    const HostView view = shared.with([](Project& p) { return host_view(p); });
    services.host().refresh(view, menu);
}

}  // namespace ferrovanta
