#pragma once
// The page's project commands: new, load, open an example, save, the metadata,
// the camera and floating throttles the page parks in the project, the
// automatic speeds and clearing the recent projects.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/safe_save.h"

namespace ferrovanta {

class CommandDispatcher;
class Services;
class SharedProject;
struct Project;

void register_project_commands(CommandDispatcher& dispatcher);

// save_project's body; `fs` makes the file system calls of the write. Ok: the
// reply (null); error: the failure value.
Result<std::string> save_project_command(const Services& services, SharedProject& shared,
                                         const std::optional<std::string>& path,
                                         FileSystemCalls& fs = system_file_calls());

// open_example's body against the examples folder of the language in use
// (none when there is no resource folder).
Result<std::string> open_example_command(const Services& services, SharedProject& shared,
                                         const std::optional<std::filesystem::path>& examples_folder,
                                         std::string_view name);

}  // namespace ferrovanta
