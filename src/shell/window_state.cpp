/*
 * Turns window states into JSON text and back, and carries that text to and from disk. Reading
 * runs from the file into parse_window_states, which checks an entry field by field through
 * read_int and read_bool; writing runs from window_states_json into a temporary file that is
 * synced and then renamed. Nothing is kept between calls, and failures come back as error results.
 */
#include "shell/window_state.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "json/nlohmann_bridge.h"

namespace ferrovanta {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Writes `out` only when the value is an integer that fits T; a missing key, a string or a
// fraction gives false.
template <class T>
bool read_int(const json& obj, const char* key, T& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return false;
    // is_number_integer is true for signed and unsigned values alike, so each is compared in its
    // own 64-bit type. A width of 4294967296 is one above the uint32_t maximum and fails here; a
    // width of -1 takes the signed path and fails against the minimum 0.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    auto v = it->get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(v);
    return true;
}

bool read_bool(const json& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

}  // namespace

std::string window_states_json(const WindowStates& states) {
    ordered_json root = ordered_json::object();
    for (const auto& [label, s] : states) {
        ordered_json w = ordered_json::object();
        w["width"] = s.width;
        w["height"] = s.height;
        w["x"] = s.x;
        w["y"] = s.y;
        w["prev_x"] = s.prev_x;
        w["prev_y"] = s.prev_y;
        w["maximized"] = s.maximized;
        w["visible"] = s.visible;
        w["decorated"] = s.decorated;
        w["fullscreen"] = s.fullscreen;
        root[label] = std::move(w);
    }
    // The replace handler puts U+FFFD for invalid UTF-8 in a label, where the default handler
    // would throw.
    return root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Result<WindowStates> parse_window_states(std::string_view text) {
    auto parsed = parse_json_nlohmann(text);
    if (!parsed || !parsed->is_object()) return Err("the window-state file is not a JSON object");
    const json& root = *parsed;
    WindowStates states;
    for (const auto& [label, w] : root.items()) {
        if (!w.is_object()) continue;
        WindowState s;
        // The chain stops at the first bad field and may leave `s` half filled, so it is stored
        // only when all ten were read.
        bool ok = read_int(w, "width", s.width) && read_int(w, "height", s.height) && read_int(w, "x", s.x) &&
                  read_int(w, "y", s.y) && read_int(w, "prev_x", s.prev_x) && read_int(w, "prev_y", s.prev_y) &&
                  read_bool(w, "maximized", s.maximized) && read_bool(w, "visible", s.visible) &&
                  read_bool(w, "decorated", s.decorated) && read_bool(w, "fullscreen", s.fullscreen);
        if (ok) states[label] = s;
    }
    return states;
}

Result<WindowStates> read_window_state_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // The error_code overload reports trouble through `ec` instead of throwing.
        if (!std::filesystem::exists(file, ec)) return WindowStates{};
        return Err("cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_window_states(text.str());
}

Result<void> write_window_state_file(const std::filesystem::path& file, const WindowStates& states) {
    std::string text = window_states_json(states);
    std::filesystem::path tmp = file;
    // Same folder as the target, so the rename stays within one file system.
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Err("cannot write " + tmp.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Interrupted before anything was written: try the same range again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept at once, since close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return Err("cannot write " + tmp.string() + ": " + std::strerror(err));
        }
        // write may take only part of the text; the next round continues after it.
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    int synced = ::fsync(fd);
    int err = errno;
    int closed = ::close(fd);
    // A failed close replaces the fsync error, so the later of the two is reported.
    if (closed != 0) err = errno;
    if (synced != 0 || closed != 0) {
        ::unlink(tmp.c_str());
        return Err("cannot write " + tmp.string() + ": " + std::strerror(err));
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Err("cannot replace " + file.string() + ": " + std::strerror(err));
    }
    return {};
}

}  // namespace ferrovanta
