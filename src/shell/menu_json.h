#pragma once
// The menu model as JSON, as the headless host reports it and tests read it:
// a list of {"id", "label", "accelerator", "kind", "enabled", "checked",
// "children"} with kind "normal", "check", "separator" or "submenu".

#include <string>

#include "shell/shell.h"

namespace ferrovanta {

std::string menu_model_json(const MenuModel& menu);

}  // namespace ferrovanta
