#pragma once
// The program's host port: the host side of the window through the shell and
// its managed states (the page's listener and events, the title, the menu,
// the recent list, the autosave copy).

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "services/host_port.h"
#include "services/services.h"

namespace ferrovanta {

class Shell;

class ShellHost : public HostPort {
public:
    // The shell outlives the host; `examples` fill the File menu.
    explicit ShellHost(Shell& shell, ExampleListing examples = {}) : shell_(shell), examples_(std::move(examples)) {}

    std::shared_ptr<EventListener> page_event_listener() override;
    void emit(std::string_view event, std::optional<std::string> payload_json) override;
    void remember_recent(const std::string& path) override;
    void clear_recent() override;
    void remove_current_autosave() override;
    void refresh(const HostView& view, MenuRefresh menu) override;

private:
    Shell& shell_;
    ExampleListing examples_;
    std::atomic<bool> recent_changed_{false};
};

}  // namespace ferrovanta
