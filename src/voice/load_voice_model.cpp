#include "voice/load_voice_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "json/writer.h"

namespace ferrovanta {

namespace {

Result<std::string> read_model_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err(std::string(std::strerror(errno)));
    std::string bytes;
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Err(std::string(std::strerror(err)));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

Result<void> load_voice_model(VoiceState& state, const std::filesystem::path& folder) {
    const auto tokenizer_path = folder / "tokenizer.json";
    const auto config_path = folder / "config.json";
    const auto weights_path = folder / "model.safetensors";

    auto tokenizer_text = read_model_file(tokenizer_path);
    if (!tokenizer_text) return Err(std::move(tokenizer_text).error());
    if (!is_valid_utf8(*tokenizer_text)) return Err("stream did not contain valid UTF-8");
    auto tokenizer = voice::Tokenizer::from_json(*tokenizer_text);
    if (!tokenizer) return Err(std::move(tokenizer).error());
    tokenizer_text->clear();
    tokenizer_text->shrink_to_fit();

    auto config_bytes = read_model_file(config_path);
    if (!config_bytes) return Err(std::move(config_bytes).error());
    auto config = read_voice_model_config(*config_bytes);
    if (!config) return Err(std::move(config).error());
    auto checked = check_voice_model_config(*config);
    if (!checked) return Err(std::move(checked).error());

    auto model = voice::Qwen2Model::load(*config, weights_path);
    if (!model) return Err(std::move(model).error());

    state.tokenizer.lock().reset(std::move(*tokenizer));
    state.model.lock().reset(std::move(*model));
    state.loaded.store(true, std::memory_order_release);
    state.config.lock().reset(std::make_unique<VoiceModelConfig>(std::move(*config)));
    state.loads.fetch_add(1, std::memory_order_relaxed);
    return {};
}

}  // namespace ferrovanta
