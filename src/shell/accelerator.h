#pragma once
// Menu accelerators as the menu model writes them ("Ctrl+Shift+S", "F5",
// "Ctrl+Plus") turned into GTK's accelerator syntax ("<Control><Shift>s").

#include <optional>
#include <string>
#include <string_view>

namespace ferrovanta {

// None for an empty or malformed accelerator (no key, unknown modifier).
std::optional<std::string> gtk_accelerator_text(std::string_view accelerator);

}  // namespace ferrovanta
