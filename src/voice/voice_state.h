#pragma once
// What the voice commands keep between calls: the model, its tokenizer and
// configuration once loaded.

#include <mutex>

namespace ferrovanta {

// Managed state; nothing is loaded at start.
struct VoiceState {
    std::mutex mutex;
    bool model_loaded = false;
};

}  // namespace ferrovanta
