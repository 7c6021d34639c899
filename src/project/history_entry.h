#pragma once
// One undo or redo step: the compact text of the whole project before an edit
// and the translation key that names the edit ("history.add_track").

#include <string>

namespace ferrovanta {

struct HistoryEntry {
    std::string snapshot;
    std::string label;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace ferrovanta
