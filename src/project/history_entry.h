#pragma once
// One undo or redo step: the compact text of the whole project before an edit
// and the translation key that names the edit ("history.add_track").
//
// A stack keeps only its newest entry as plain text. The entries below it are
// stored as zstd frames of their text against the text of the entry above
// (two neighbouring steps differ by one edit, so a frame of a large layout
// takes a few kilobytes); the history turns an entry back into plain text when
// it comes to the top again (project/history.cpp).

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrovanta {

class HistorySnapshot {
public:
    HistorySnapshot() = default;
    HistorySnapshot(std::string text) : bytes_(std::move(text)) {}  // NOLINT: a text is a snapshot
    HistorySnapshot(std::string_view text) : bytes_(text) {}          // NOLINT
    HistorySnapshot(const char* text) : bytes_(text) {}               // NOLINT

    bool is_plain() const { return !delta_; }
    // The text; only for a plain snapshot.
    const std::string& text() const { return bytes_; }
    // The bytes held, for measuring.
    std::size_t held_bytes() const { return bytes_.capacity(); }

    // The text as a frame against `newer` (the text of the entry above);
    // stays plain when the frame is not smaller.
    void encode_against(std::string_view newer);
    // Plain again, given the text it was encoded against; false when the
    // frame does not decode (the snapshot is then empty).
    bool decode_against(std::string_view newer);

    friend bool operator==(const HistorySnapshot&, const HistorySnapshot&) = default;

private:
    std::string bytes_;
    bool delta_ = false;
};

struct HistoryEntry {
    HistorySnapshot snapshot;
    std::string label;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace ferrovanta
