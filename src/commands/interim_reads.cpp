#include "commands/interim_reads.h"

#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/network_reads.h"
#include "project/shared_project.h"

namespace ferrovanta {

namespace {

// A read of the project written under its lock: these replies are small, and
// each will make way for its subsystem's own body.
template <class Write>
CommandBody project_read(Write write) {
    return [write](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        return (*shared)->with([&](Project& p) { return write(p); });
    };
}

// A read whose runtime (travels, stations, train placement) is not
// there yet: nothing can have filled it, so it is empty in every project.
CommandBody empty_read(const char* json) {
    return project_read([json](Project&) { return std::string(json); });
}

struct Interim {
    std::string_view name;
    CommandBody body;
};

std::vector<Interim> interim_bodies() {
    return {
        {"get_queued_travels", empty_read("[]")},
        {"get_active_travels", empty_read("{}")},
        {"get_finished_travels", empty_read("[]")},
    };
}

}  // namespace

std::span<const std::string_view> interim_read_commands() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& interim : interim_bodies()) out.push_back(interim.name);
        return out;
    }();
    return names;
}

void register_interim_reads(CommandDispatcher& dispatcher) {
    for (auto& interim : interim_bodies()) {
        if (!dispatcher.has(interim.name)) (void)dispatcher.add(interim.name, std::move(interim.body));
    }
}

}  // namespace ferrovanta
