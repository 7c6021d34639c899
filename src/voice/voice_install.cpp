/*
 * Installs the model from a zip in a fixed run of gates: name, existence, destination folder,
 * unpacking, weights, and last the removal of the archive. install_voice_model takes the install
 * mutex and hands over to extract_voice_model_archive, which returns at the first gate that fails.
 * The archive is therefore deleted only after the weights have been found, and a failed attempt
 * can be repeated with it. powershell_quote is a separate text helper that takes no part in this
 * sequence.
 */
#include "voice/voice_install.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>
#include <system_error>

#include "json/writer.h"
#include "logger/logger.h"
#include "voice/load_voice_model.h"
#include "voice/model_archive.h"
#include "voice/voice_model_files.h"

namespace ferrovanta {

namespace {

constexpr std::string_view kWrongArchive = "voice.error.wrong_archive";
constexpr std::string_view kArchiveNotFound = "voice.error.archive_not_found";
constexpr std::string_view kUnpackingFailed = "voice.error.powershell_failed";
constexpr std::string_view kVoiceLogSource = "Voice";

// The root locale keeps the result independent of the system's language. Under Turkish rules the
// "I" of "VOICE-COMMAND" would become a dotless letter and the name check would fail.
std::string unicode_lower_case(std::string_view utf8) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The failure's text as the log shows it: a key as a reference to its text.
std::string log_error_param(std::string_view error) {
    if (error.starts_with("voice.error.")) return "$t(" + std::string(error) + ")";
    return std::string(error);
}

}  // namespace

// Walks the components and keeps the last real one, so "/tmp/Voice-Command-2.zip/" is judged as
// "voice-command-2.zip".
bool is_voice_model_archive_name(const std::filesystem::path& archive) {
    std::optional<std::filesystem::path> last;
    for (const auto& part : archive) {
        // Reaching the root directory drops what came before it, so a bare "C:\" on Windows does
        // not leave the drive name as the last component.
        if (part == archive.root_directory() && !part.empty()) last.reset();
        else if (!part.empty() && part != ".") last = part;
    }
    if (!last || *last == "..") return false;
    const std::string name = unicode_lower_case(utf8_lossy(last->native()));
    // 13 is the length of "voice-command". The prefix and the ending cannot overlap, so the
    // shortest name accepted is "voice-command.zip" with 17 bytes.
    return name.size() >= 13 && name.starts_with("voice-command") && name.ends_with(".zip");
}

Result<void> extract_voice_model_archive(const std::filesystem::path& archive,
                                         const std::filesystem::path& destination, Log& log) {
    if (!is_voice_model_archive_name(archive)) return Err(std::string(kWrongArchive));
    std::error_code ec;
    // A lookup that fails with an error also yields false here and is reported as not found.
    if (!std::filesystem::exists(archive, ec)) return Err(std::string(kArchiveNotFound));
    std::filesystem::create_directories(destination, ec);
    if (ec) return Err(ec.message());

    log.info("log.voice.archive_found", {{"path", utf8_lossy(archive.native())}}, kVoiceLogSource);
    // The files the loader reads whole may not hold more than it accepts.
    ArchiveLimits limits;
    limits.file_caps = {{std::string(kVoiceModelFolder) + "/tokenizer.json", kMaxTokenizerFileBytes},
                        {std::string(kVoiceModelFolder) + "/config.json", kMaxConfigFileBytes}};
    if (auto unpacked = unpack_zip_archive(archive, destination, limits); !unpacked) {
        // The user is told the archive could not be unpacked and the archive
        // stays for another try; the log says what stopped the unpacker (an
        // entry leading out, a link, too many entries, no room ...).
        log.error("log.voice.extraction_failed", {{"error", log_error_param(unpacked.error())}}, kVoiceLogSource);
        return Err(std::string(kUnpackingFailed));
    }
    // The archive has to carry the model folder at its top level. If the weights are missing, the
    // archive and whatever was unpacked stay on disk.
    if (!voice_model_present(destination / kVoiceModelFolder)) return Err(std::string(kWrongArchive));
    log.info("log.voice.extraction_success", {}, kVoiceLogSource);

    // remove returns false without setting ec when the file no longer exists, hence the two texts
    // below. Neither case fails the installation, as the model is already in place.
    if (std::filesystem::remove(archive, ec)) {
        log.info("log.voice.remove_zip_success", {}, kVoiceLogSource);
    } else {
        log.error("log.voice.remove_zip_failed", {{"error", ec ? ec.message() : "the archive is gone"}},
                  kVoiceLogSource);
    }
    return {};
}

Result<void> install_voice_model(VoiceState& state, const std::optional<std::filesystem::path>& application_data,
                                 std::string_view archive) {
    if (!application_data) return Err("unknown path");
    // Held until the extraction returns, so two installations cannot write the same folder or
    // delete the archive under each other.
    std::lock_guard install(state.install);
    return extract_voice_model_archive(std::filesystem::path(std::string(archive)),
                                       voice_command_folder(*application_data), *state.log);
}

// Works on bytes and adds no surrounding apostrophes: "it's" becomes "it''s". A sequence cut off
// at the end of the text is copied as it stands.
std::string powershell_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
            continue;
        }
        // U+2018 to U+201B: E2 80 98..9B.
        if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
            static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            const std::string_view quote = text.substr(i, 3);
            out += quote;
            out += quote;
            // Together with the loop's own step this passes all three bytes of the quote.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace ferrovanta
