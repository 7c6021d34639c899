#pragma once
// The back end's services: what the project asks of the subsystems around it
// (ProjectNeighbours), the host side (HostPort), the example projects the File
// menu lists and the shelf they are read onto, and the hardware event channel
// the station workers send to. Built
// once at start-up (Backend::attach) and passed by reference: a command body
// reaches it as ctx.services(), a worker through its constructor. Tests build
// one with doubles:
//
//   auto neighbours = std::make_shared<RecordingNeighbours>();
//   Services services(neighbours);            // the host does nothing
//   CommandDispatcher dispatcher(shell, runtime, services);
//
// Nothing here is installed globally and nothing changes after construction.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "services/neighbours.h"
#include "services/host_port.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

class ExampleShelf;
class SharedProject;
struct Project;

struct ExampleMenuEntry {
    std::string name;        // "group folder/file stem", sent back when chosen
    std::string layout_key;  // consecutive equal keys share a submenu
    std::string label;
};
struct ExampleMenuGroup {
    std::string label;
    std::vector<ExampleMenuEntry> entries;
};
// The example projects of a language (0 English, 1 French), as the File menu
// lists them. Empty: none.
using ExampleListing = std::function<std::vector<ExampleMenuGroup>(std::uint8_t language)>;

// The example projects shipped beside the executable, read onto `shelf`.
std::vector<ExampleMenuGroup> shipped_example_groups(const ExampleShelf& shelf, std::uint8_t language);
// The listing of the shipped examples, reading them onto `shelf`.
ExampleListing shipped_examples(std::shared_ptr<const ExampleShelf> shelf);

class Services {
public:
    // Null parts take their defaults: the neighbours' harmless bodies, a host
    // that does nothing, no examples, no event channel, an empty shelf and a
    // log of its own. `shelf` is shared with the listings that read onto it.
    explicit Services(std::shared_ptr<ProjectNeighbours> neighbours = nullptr,
                      std::shared_ptr<HostPort> host = nullptr, ExampleListing examples = {},
                      std::optional<SensorEventSender> sensor_events = std::nullopt,
                      std::shared_ptr<const ExampleShelf> shelf = nullptr, std::shared_ptr<Log> log = nullptr);
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    ProjectNeighbours& neighbours() const { return *neighbours_; }
    HostPort& host() const { return *host_; }
    // The example projects the File menu lists.
    const ExampleListing& examples() const { return examples_; }
    // The example folders read so far (open_example finds its file there).
    const ExampleShelf& example_shelf() const { return *shelf_; }
    // A copy for a worker that sends hardware events; none without a channel.
    std::optional<SensorEventSender> sensor_events() const { return sensor_events_; }
    // The program's log; an installed project logs here too.
    Log& log() const { return *log_; }
    const std::shared_ptr<Log>& shared_log() const { return log_; }

private:
    std::shared_ptr<ProjectNeighbours> neighbours_;
    std::shared_ptr<HostPort> host_;
    ExampleListing examples_;
    std::optional<SensorEventSender> sensor_events_;
    std::shared_ptr<const ExampleShelf> shelf_;
    std::shared_ptr<Log> log_;
};

HostView host_view(const Project& project);

// The one refresh of the host side: the project's view copied under its lock,
// then applied with the lock released. Main thread only.
void refresh_host(const Services& services, SharedProject& shared, MenuRefresh menu = MenuRefresh::Items);

}  // namespace ferrovanta
