#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>

namespace ferrovanta {

const MenuItem* find_menu_item(const MenuModel& menu, std::string_view id) {
    for (const auto& item : menu) {
        if (item.id == id) return &item;
        if (const auto* found = find_menu_item(item.children, id)) return found;
    }
    return nullptr;
}

MenuItem* find_menu_item(MenuModel& menu, std::string_view id) {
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
    std::fflush(stderr);
    std::abort();
}

}  // namespace ferrovanta
