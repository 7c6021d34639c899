#pragma once
// The autosave thread's view of the shared project: under the project lock, a
// dirty project's file text, name, path and the time of the copy.
//
//   AutosaveThread autosave(state, project_autosave_source(shared));

#include "common/clock.h"
#include "autosave/autosave.h"

namespace ferrovanta {

class SharedProject;

// None for a clean project, else its copy with the removal generation read
// under the same lock, so a save that follows the copy drops its write. The
// source refers to `shared` and `clock`, which must outlive it.
AutosaveSource project_autosave_source(SharedProject& shared, Clock& clock = system_clock());

}  // namespace ferrovanta
