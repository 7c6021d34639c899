/*
 * Turns a command's text into the answer for the page: the names are copied from the project, the
 * model is made ready, and prompt, generation and mapping follow in that order. The project lock
 * covers only the copying and the install mutex only the search, unpacking and load, so this code
 * holds neither while the answer is generated.
 */
#include "voice/parse_voice_command.h"

#include <mutex>
#include <optional>
#include <vector>

#include "project/shared_project.h"
#include "voice/generate_voice_answer.h"
#include "voice/load_voice_model.h"
#include "voice/voice_install.h"
#include "voice/voice_prompt.h"

namespace ferrovanta {

namespace {

struct ProjectNames {
    std::vector<std::string> locomotives;
    std::vector<std::string> blocks;
};

// The lock guard lives until the return, so both lists come from one state of the project. Copying
// the strings lets the slow steps that follow run without blocking other users of the project.
ProjectNames copy_names(SharedProject& shared) {
    ProjectNames names;
    auto project = shared.lock();
    names.locomotives.reserve(project->locomotives.size());
    for (const auto& [id, locomotive] : project->locomotives.sorted()) names.locomotives.push_back(locomotive->name);
    names.blocks.reserve(project->infra.blocks.size());
    for (const auto& [id, block] : project->infra.blocks.sorted()) names.blocks.push_back(block->name);
    return names;
}

// The first model folder present in the places, unpacking an archive that
// waits in the application-data place first. None when there is no model.
Result<std::optional<std::filesystem::path>> find_model_folder(const VoiceFolders& folders, Log& log) {
    if (folders.application_data) {
        const auto folder = voice_model_folder(*folders.application_data);
        if (voice_model_present(folder)) return std::optional(folder);
        const auto waiting = voice_command_folder(*folders.application_data);
        // With an error code, a place that cannot be examined counts as having no archive instead
        // of throwing.
        std::error_code ec;
        if (std::filesystem::exists(waiting / kVoiceModelArchive, ec)) {
            // A failed unpacking ends the search here, even if a later place holds a model. An
            // archive that unpacks without yielding a model lets the search go on.
            auto unpacked = extract_voice_model_archive(waiting / kVoiceModelArchive, waiting, log);
            if (!unpacked) return Err(std::move(unpacked).error());
            if (voice_model_present(folder)) return std::optional(folder);
        }
    }
    if (folders.resource) {
        const auto folder = voice_model_folder(*folders.resource);
        if (voice_model_present(folder)) return std::optional(folder);
    }
    const auto folder = check_voice_model_files(folders.current);
    if (voice_model_present(folder)) return std::optional(folder);
    return std::optional<std::filesystem::path>();
}

Result<void> ensure_loaded(VoiceState& state, const VoiceFolders& folders) {
    // Once a model is loaded, commands return here without touching the mutex.
    if (state.loaded.load(std::memory_order_acquire)) return {};
    // One search, unpacking and load at a time; a command that waited here
    // finds the model the first one loaded.
    std::lock_guard install(state.install);
    if (state.loaded.load(std::memory_order_acquire)) return {};
    auto folder = find_model_folder(folders, *state.log);
    if (!folder) return Err(std::move(folder).error());
    if (!*folder) return Err("voice.error.model_missing");
    return load_voice_model(state, **folder);
}

}  // namespace

Result<std::string> parse_voice_command(SharedProject& project, VoiceState& state, const VoiceFolders& folders,
                                        std::string_view text) {
    // One copy serves both the prompt and the mapping, so the answer is matched against the names
    // the model was shown, even if the project changes meanwhile.
    const ProjectNames names = copy_names(project);
    if (auto loaded = ensure_loaded(state, folders); !loaded) return Err(std::move(loaded).error());
    const std::string prompt = build_voice_prompt(names.locomotives, names.blocks, text);
    auto answer = generate_voice_answer(state, prompt);
    if (!answer) return Err(std::move(answer).error());
    return map_voice_answer(*answer, names.locomotives, names.blocks);
}

}  // namespace ferrovanta
