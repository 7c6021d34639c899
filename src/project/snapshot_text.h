#pragma once
// Reading an undo snapshot that is kept with room after its end
// (json/padded_text.h): parsed where it lies, read as read_project_str reads.

#include <string>

#include "project/project.h"

namespace ferrovanta {

// As read_project_str; without the room, the text is read the usual way.
Result<Project> read_project_snapshot(const std::string& text);

}  // namespace ferrovanta
