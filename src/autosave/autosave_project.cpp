/*
 * Supplies autosave rounds with a snapshot of the shared project, built entirely while the project
 * lock is held.
 */
#include "autosave/autosave_project.h"

#include "project/project.h"
#include "project/shared_project.h"

namespace ferrovanta {

AutosaveSource project_autosave_source(SharedProject& shared, Clock& clock) {
    return [&shared, &clock](const AutosaveState& state) -> std::optional<Result<AutosaveCopy>> {
        auto project = shared.lock();
        if (!project->dirty) return std::nullopt;
        AutosaveCopy copy;
        // Read before the lock is released: a later removal, made under the same lock, raises the
        // counter past this value, and the round drops its write.
        copy.generation = state.generation();
        copy.text.reserve(128);
        if (auto written = write_project_json_pretty(*project, copy.text); !written)
            return Result<AutosaveCopy>(Err(written.error()));
        copy.info.name = recovery_name(project->metadata.name);
        copy.info.path = project->file_path;
        copy.info.saved_at = unix_millis(clock.system_now());
        return Result<AutosaveCopy>(std::move(copy));
    };
}

}  // namespace ferrovanta
