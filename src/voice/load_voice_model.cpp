/*
 * Reads the tokenizer, configuration and weights of a model folder and puts them into the shared
 * VoiceState. The two JSON files pass through a capped reader, while the weights path goes
 * straight to the model's loader. Every error return comes before the first store. The stores take
 * one lock at a time, so they cannot deadlock with a thread that holds the model and waits for the
 * tokenizer.
 */
#include "voice/load_voice_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/writer.h"

namespace ferrovanta {

namespace {

constexpr std::string_view kModelFileNotUtf8 = "stream did not contain valid UTF-8";

enum class ModelFileCheck : std::uint8_t { Bytes, Utf8 };

// Reads a model file of at most `cap` bytes, a piece at a time: a file over
// the cap (or one that never ends, such as a device) is refused once the cap
// is passed, and with ModelFileCheck::Utf8 bytes that are not UTF-8 are refused as
// they arrive, so a wrong file never costs more memory than the cap.
Result<std::string> read_model_file(const std::filesystem::path& path, std::size_t cap, ModelFileCheck check) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err(std::string(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const std::string too_large = path.filename().string() + " is larger than " + std::to_string(cap >> 20) + " MiB";
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Err(std::string(std::strerror(errno)));
    // Refuses an oversized regular file before reading it. The check in the loop is still needed
    // for devices and pipes, and for a file that grows meanwhile.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > cap) return Err(too_large);
    constexpr std::size_t kPiece = 1 << 16;
    std::string bytes;
    // The extra piece leaves room for the last read, which only finds the end. A file of 100000
    // bytes grows to 165536 for that read, just what is reserved here.
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size) + kPiece);
    std::size_t checked = 0;
    while (true) {
        const std::size_t filled = bytes.size();
        bytes.resize(filled + kPiece);
        const ssize_t n = ::read(fd, bytes.data() + filled, kPiece);
        if (n < 0) {
            // Drops the unfilled piece, so a retry after EINTR starts again at the true end of the
            // data.
            bytes.resize(filled);
            if (errno == EINTR) continue;
            return Err(std::string(std::strerror(errno)));
        }
        bytes.resize(filled + static_cast<std::size_t>(n));
        if (n == 0) break;
        if (bytes.size() > cap) return Err(too_large);
        if (check == ModelFileCheck::Utf8) {
            bool invalid = false;
            // A character cut by the end of a piece stays unchecked here and is looked at again
            // once the next piece has arrived.
            checked += utf8_whole_prefix(std::string_view(bytes).substr(checked), invalid);
            if (invalid) return Err(std::string(kModelFileNotUtf8));
        }
    }
    // Bytes still unchecked at the end belong to a character that the file cuts short.
    if (check == ModelFileCheck::Utf8 && checked != bytes.size()) return Err(std::string(kModelFileNotUtf8));
    return bytes;
}

}  // namespace

Result<void> load_voice_model(VoiceState& state, const std::filesystem::path& folder) {
    const auto tokenizer_path = folder / "tokenizer.json";
    const auto config_path = folder / "config.json";
    const auto weights_path = folder / "model.safetensors";

    auto tokenizer_text = read_model_file(tokenizer_path, kMaxTokenizerFileBytes, ModelFileCheck::Utf8);
    if (!tokenizer_text) return Err(std::move(tokenizer_text).error());
    auto tokenizer = voice::Tokenizer::from_json(*tokenizer_text);
    if (!tokenizer) return Err(std::move(tokenizer).error());
    tokenizer_text->clear();
    tokenizer_text->shrink_to_fit();

    auto config_bytes = read_model_file(config_path, kMaxConfigFileBytes, ModelFileCheck::Bytes);
    if (!config_bytes) return Err(std::move(config_bytes).error());
    auto config = read_voice_model_config(*config_bytes);
    if (!config) return Err(std::move(config).error());
    auto checked = check_voice_model_config(*config);
    if (!checked) return Err(std::move(checked).error());

    auto model = voice::Qwen2Model::load(*config, weights_path);
    if (!model) return Err(std::move(model).error());

    state.tokenizer.lock().reset(std::move(*tokenizer));
    state.model.lock().reset(std::move(*model));
    // Set after the tokenizer and the model are stored, so a thread that reads true with acquire
    // order finds both in place.
    state.loaded.store(true, std::memory_order_release);
    state.config.lock().reset(std::make_unique<VoiceModelConfig>(std::move(*config)));
    state.loads.fetch_add(1, std::memory_order_relaxed);
    return {};
}

}  // namespace ferrovanta
