/*
 * Implements the parts of the shell that do not depend on a host: menu lookup, event-name checks
 * and the callback registry. Callbacks are held by shared pointer under one mutex. A dispatch
 * copies the pointers it needs, releases the lock and then calls them, so a callback can replace
 * or remove itself while it runs.
 */
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>

namespace ferrovanta {

// Depth first, an item before its children, so the first of two equal ids wins. The pointer leads
// into the caller's model and dies when that vector is changed.
const MenuItem* find_menu_item(const MenuModel& menu, std::string_view id) {
    for (const auto& item : menu) {
        if (item.id == id) return &item;
        if (const auto* found = find_menu_item(item.children, id)) return found;
    }
    return nullptr;
}

MenuItem* find_menu_item(MenuModel& menu, std::string_view id) {
    // Casting const away is sound because the model came in as non-const.
    return const_cast<MenuItem*>(find_menu_item(static_cast<const MenuModel&>(menu), id));
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void StateRegistry::missing_state(const char* type_name) {
    std::fprintf(stderr, "state() called before manage() for %s\n", type_name);
    // Flushed by hand because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

void Shell::set_menu_event_handler(std::function<void(const std::string& id)> handler) {
    // An empty function is stored as null, so dispatch needs one test and cannot call an empty
    // function.
    auto p = handler ? std::make_shared<const std::function<void(const std::string&)>>(std::move(handler)) : nullptr;
    std::lock_guard lock(callbacks_mutex_);
    menu_handler_ = std::move(p);
}

void Shell::set_window_event_handler(std::function<void(WindowEvent&)> handler) {
    auto p = handler ? std::make_shared<const std::function<void(WindowEvent&)>>(std::move(handler)) : nullptr;
    std::lock_guard lock(callbacks_mutex_);
    window_handler_ = std::move(p);
}

std::uint64_t Shell::listen(std::string event, EventCallback callback) {
    auto p = std::make_shared<const EventCallback>(std::move(callback));
    std::lock_guard lock(callbacks_mutex_);
    // Ids start at 1 and count up, so the map's key order is also the order of registration, in
    // which listeners are called.
    std::uint64_t id = next_listener_id_++;
    listeners_.emplace(id, std::make_pair(std::move(event), std::move(p)));
    return id;
}

void Shell::unlisten(std::uint64_t id) {
    std::lock_guard lock(callbacks_mutex_);
    // An unknown id is ignored. A dispatch that has already copied its list still calls the
    // removed listener once more.
    listeners_.erase(id);
}

void Shell::dispatch_menu_event(const std::string& id) {
    std::shared_ptr<const std::function<void(const std::string&)>> handler;
    {
        std::lock_guard lock(callbacks_mutex_);
        handler = menu_handler_;
    }
    if (handler) (*handler)(id);
}

void Shell::dispatch_window_event(WindowEvent& event) {
    std::shared_ptr<const std::function<void(WindowEvent&)>> handler;
    {
        std::lock_guard lock(callbacks_mutex_);
        handler = window_handler_;
    }
    if (handler) (*handler)(event);
}

void Shell::dispatch_to_listeners(std::string_view event, const std::optional<std::string>& payload_json) {
    // Copied so a callback may listen or unlisten without deadlocking.
    std::vector<std::shared_ptr<const EventCallback>> callbacks;
    {
        std::lock_guard lock(callbacks_mutex_);
        for (const auto& [id, entry] : listeners_) {
            if (entry.first == event) callbacks.push_back(entry.second);
        }
    }
    for (const auto& cb : callbacks) (*cb)(payload_json);
}

}  // namespace ferrovanta
