/*
 * Turns the menu tree into compact JSON by recursion: an item's children go through the same
 * function as the top level, and the finished tree is dumped once, with invalid UTF-8 replaced.
 */
#include "shell/menu_json.h"

#include <nlohmann/json.hpp>

namespace ferrovanta {

namespace {

using nlohmann::ordered_json;

const char* kind_name(MenuItem::Kind kind) {
    switch (kind) {
        case MenuItem::Kind::Normal: return "normal";
        case MenuItem::Kind::Check: return "check";
        case MenuItem::Kind::Separator: return "separator";
        case MenuItem::Kind::Submenu: return "submenu";
    }
    return "normal";
}

ordered_json items_json(const MenuModel& items) {
    // Keys keep the order they are added in, where plain json would sort them. An item without
    // children gets an empty array, not null.
    ordered_json out = ordered_json::array();
    for (const auto& item : items) {
        ordered_json j = ordered_json::object();
        j["id"] = item.id;
        j["label"] = item.label;
        j["accelerator"] = item.accelerator;
        j["kind"] = kind_name(item.kind);
        j["enabled"] = item.enabled;
        j["checked"] = item.checked;
        j["children"] = items_json(item.children);
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace

std::string menu_model_json(const MenuModel& menu) {
    return items_json(menu).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace ferrovanta
