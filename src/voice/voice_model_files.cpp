/*
 * Works out where the model may lie and whether there is anything to start from. voice_folders
 * gathers the base folders, the path helpers build the model folder under each, and
 * check_voice_model_status goes through them, stopping at the first hit. Lookup errors count as
 * absence and are not reported.
 */
#include "voice/voice_model_files.h"

#include <system_error>

#include "examples/example_projects.h"
#include "shell/app_data.h"

namespace ferrovanta {

VoiceFolders voice_folders() {
    VoiceFolders folders;
    if (auto dir = application_data_dir()) folders.application_data = *dir;
    folders.resource = resource_dir();
    std::error_code ec;
    auto current = std::filesystem::current_path(ec);
    if (!ec) folders.current = std::move(current);
    return folders;
}

std::filesystem::path voice_command_folder(const std::filesystem::path& base) { return base / kVoiceCommandFolder; }

std::filesystem::path voice_model_folder(const std::filesystem::path& base) {
    return base / kVoiceCommandFolder / kVoiceModelFolder;
}

// A lookup error reads as not present.
bool voice_model_present(const std::filesystem::path& model_folder) {
    std::error_code ec;
    return std::filesystem::exists(model_folder / kVoiceModelWeights, ec);
}

// "/work/src/" keeps its base, while "/work" becomes "/work/src" before the model folder is added.
// An empty path gives a relative one starting with "src".
std::filesystem::path check_voice_model_files(const std::filesystem::path& current_dir) {
    // The last real component: a trailing separator (an empty name) or a "."
    // does not count.
    std::filesystem::path last;
    for (const auto& part : current_dir)
        if (!part.empty() && part != ".") last = part;
    std::filesystem::path base = current_dir;
    if (last != kDevelopmentFolder) base /= kDevelopmentFolder;
    return voice_model_folder(base);
}

bool check_voice_model_status(const VoiceState& state, const VoiceFolders& folders) {
    if (state.loaded.load(std::memory_order_acquire)) return true;
    if (folders.application_data) {
        if (voice_model_present(voice_model_folder(*folders.application_data))) return true;
        std::error_code ec;
        // Only this exact archive name counts here, whereas the installer accepts other names with
        // the same prefix and ending.
        if (std::filesystem::exists(voice_command_folder(*folders.application_data) / kVoiceModelArchive, ec))
            return true;
    }
    if (folders.resource && voice_model_present(voice_model_folder(*folders.resource))) return true;
    return voice_model_present(check_voice_model_files(folders.current));
}

}  // namespace ferrovanta
