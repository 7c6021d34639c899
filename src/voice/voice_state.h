#pragma once
// What the voice commands keep between calls: the language model, its
// tokenizer and its configuration, each in a slot of its own with its own
// lock. Loading fills all three; nothing empties them afterwards.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "logger/logger.h"
#include "voice/qwen2_model.h"
#include "voice/tokenizer.h"
#include "voice/voice_model_config.h"

namespace ferrovanta {

// One value behind its own mutex; empty until filled.
template <class T>
class VoiceSlot {
public:
    class Locked {
    public:
        explicit Locked(VoiceSlot& slot) : lock_(slot.mutex_), value_(slot.value_) {}
        T* get() const { return value_.get(); }
        T* operator->() const { return value_.get(); }
        T& operator*() const { return *value_; }
        explicit operator bool() const { return value_ != nullptr; }
        // Replaces the value; the one held before is dropped.
        void reset(std::unique_ptr<T> value) { value_ = std::move(value); }

    private:
        std::unique_lock<std::mutex> lock_;
        std::unique_ptr<T>& value_;
    };

    Locked lock() { return Locked(*this); }

private:
    std::mutex mutex_;
    std::unique_ptr<T> value_;
};

enum class VoiceDevice { Cpu };

// Managed state of the program, created with every slot empty. Lock order:
// the model slot before the tokenizer slot.
struct VoiceState {
    VoiceSlot<voice::Qwen2Model> model;
    VoiceSlot<voice::Tokenizer> tokenizer;
    VoiceSlot<VoiceModelConfig> config;
    VoiceDevice device = VoiceDevice::Cpu;
    // Set just after the model slot is filled, so asking whether a model is
    // loaded never waits for a generation holding the model slot.
    std::atomic<bool> loaded{false};
    // Held by an installation for its whole unpacking, and by a voice
    // command from its search for the model to the end of the load, so two
    // unpackings never write one folder and two first commands load once.
    std::mutex install;
    // Successful loads since the state was made.
    std::atomic<std::uint32_t> loads{0};
    // Where the installation's steps are logged: the program's log once set up.
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

}  // namespace ferrovanta
