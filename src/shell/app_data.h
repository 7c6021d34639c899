#pragma once
// The per-user application-data folder: FERROVANTA_DATA_DIR when set, else
// $XDG_DATA_HOME/Ferrovanta, else ~/.local/share/Ferrovanta.

#include <filesystem>

#include "common/result.h"

namespace ferrovanta {

// The folder's path, without touching the disk. Fails when neither variable
// names an absolute folder and HOME is unset.
Result<std::filesystem::path> application_data_dir();

// The same folder, created (with its parents) when missing.
Result<std::filesystem::path> ensure_application_data_dir();

}  // namespace ferrovanta
