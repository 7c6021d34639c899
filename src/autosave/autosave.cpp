/*
 * Keeps a recovery copy of the project as a pair of files, a .fvx with the text and a .json record
 * about it. prepare_autosave moves the pair left by an earlier run from "current" to "previous",
 * where recovery looks for it, and the periodic rounds then write "current" anew. An inactive
 * state makes these operations return before they touch a file. The state's mutex guards the hash
 * of the last written copy, and its generation counter lets a removal cancel a round that took its
 * copy earlier.
 */
#include "autosave/autosave.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_file.h"
#include "common/worker.h"
#include "json/reader.h"
#include "json/writer.h"
#include "logger/logger.h"

namespace ferrovanta {

// ---------------------------------------------------------------- RecoveryInfo

void json_write(JsonWriter& w, const RecoveryInfo& info) {
    w.begin_object();
    w.key("path");
    json_write(w, info.path);
    w.field_string("name", info.name);
    w.field_u64("savedAt", info.saved_at);
    w.end_object();
}

std::string recovery_info_json(const RecoveryInfo& info) {
    std::string out;
    JsonWriter w(out, JsonStyle::Pretty);
    json_write(w, info);
    return out;
}

static JsonResult<void> json_read(JsonIn& in, RecoveryInfo& info) {
    static constexpr JsonField kFields[] = {
        {"path", JsonFieldKind::Optional},
        {"name"},
        {"savedAt"},
    };
    static constexpr JsonRecordSpec kSpec{"struct RecoveryInfo", kFields};
    // field is an index into kFields, so the cases must keep the table's order, and the keys must
    // match those json_write puts out.
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(info.path);
            case 1: return in.read(info.name);
            default: return in.read(info.saved_at);
        }
    });
}

Result<RecoveryInfo> parse_recovery_info(std::string_view text) { return from_json_text<RecoveryInfo>(text); }

// The default name counts as no name; read_recovery_info also reports an empty name when it has no
// usable record.
std::string recovery_name(std::string_view project_name) {
    return project_name == "New Project" ? std::string() : std::string(project_name);
}

// ---------------------------------------------------------------- state

AutosaveState::AutosaveState(std::filesystem::path folder, std::optional<InstanceLock> lock, std::shared_ptr<Log> log)
    : folder_(std::move(folder)),
      lock_(std::move(lock)),
      active_(lock_.has_value()),
      log_(log ? std::move(log) : std::make_shared<Log>()) {}

// Active without an InstanceLock. A null log is replaced by a fresh one, so log() has an object to
// refer to.
AutosaveState::AutosaveState(std::filesystem::path folder, std::shared_ptr<Log> log)
    : folder_(std::move(folder)), active_(true), log_(log ? std::move(log) : std::make_shared<Log>()) {}

// The extension brings its own dot: "current" and ".fvx" give current.fvx in the folder.
std::filesystem::path AutosaveState::file(std::string_view base, std::string_view extension) const {
    std::string name(base);
    name += extension;
    return folder_ / name;
}

std::optional<std::uint64_t> AutosaveState::last_hash() const {
    std::lock_guard lock(mutex_);
    return last_hash_;
}

namespace {

// A stat that fails for any reason, not just a missing file, counts as absent.
bool exists_quietly(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// The error is dropped because a file that is already gone is an ordinary case.
void remove_quietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

// Moves the copy `from`.* over `to`.*, keeping copy and record paired. False
// when the copy itself could not be moved (then nothing changed).
bool promote_copy(const AutosaveState& state, std::string_view from, std::string_view to) {
    std::error_code ec;
    // rename replaces an existing target, so the older copy need not be removed first.
    std::filesystem::rename(state.file(from, ".fvx"), state.file(to, ".fvx"), ec);
    if (ec) return false;
    const auto from_record = state.file(from, ".json");
    const auto to_record = state.file(to, ".json");
    if (exists_quietly(from_record)) {
        std::filesystem::rename(from_record, to_record, ec);
        // A record that could not be moved falls through to the removal below, just like a missing
        // one.
        if (!ec) return true;
    }
    // Without its own record the copy is described by its file time, never by
    // the record of an older copy.
    remove_quietly(to_record);
    return true;
}

// None means the file could not be opened or read; an empty file gives an empty string, which then
// fails to parse as a record.
std::optional<std::string> read_text_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Milliseconds since 1970, rounded down: 12 s and 345,678,901 ns give 12345. A failed stat or a
// time before 1970 gives 0.
std::uint64_t modification_millis(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1'000'000);
}

}  // namespace

std::shared_ptr<AutosaveState> prepare_autosave(const std::filesystem::path& data_dir, std::shared_ptr<Log> log) {
    auto lock = InstanceLock::try_acquire(data_dir);
    // Without the lock a state is still returned, but an inactive one. log is used directly here,
    // so it must not be null.
    if (!lock) {
        log->message(Severity::Warning,
                     "Another instance of the program is running: this one makes no automatic copies and "
                     "offers no recovery",
                     "System");
    }
    auto state = std::make_shared<AutosaveState>(data_dir / "autosave", std::move(lock), std::move(log));
    // Must come before the first round, which would overwrite the "current" pair of the earlier
    // run.
    rotate_autosave_copies(*state);
    (void)read_recovery_info(*state);
    return state;
}

void rotate_autosave_copies(const AutosaveState& state) {
    if (!state.active()) return;
    // With no current copy, an older "previous" pair stays where it is and can still be offered.
    if (!exists_quietly(state.file("current", ".fvx"))) return;
    promote_copy(state, "current", "previous");
}

void remove_current_autosave(AutosaveState& state) {
    if (!state.active()) return;
    std::lock_guard lock(state.mutex_);
    // A round that took its copy before this point carries the old generation, so write() returns
    // Superseded instead of bringing the removed files back. The mutex makes a write already under
    // way finish first.
    ++state.generation_;
    remove_quietly(state.file("current", ".fvx"));
    remove_quietly(state.file("current", ".json"));
    // Otherwise the next round with the same text would report Unchanged although the file is
    // gone.
    state.last_hash_.reset();
}

// Takes no mutex: the rounds write the "current" pair and leave "previous" alone.
void discard_recovery_files(const AutosaveState& state) {
    if (!state.active()) return;
    remove_quietly(state.file("previous", ".fvx"));
    remove_quietly(state.file("previous", ".json"));
}

void keep_recovered_copy_as_current(AutosaveState& state) {
    if (!state.active()) return;
    std::lock_guard lock(state.mutex_);
    promote_copy(state, "previous", "current");
    // "current" now holds the recovered copy, which last_hash_ does not describe, so the next
    // round has to write.
    state.last_hash_.reset();
}

std::optional<RecoveryInfo> read_recovery_info(const AutosaveState& state) {
    if (!state.active()) return std::nullopt;
    const auto copy = state.file("previous", ".fvx");
    if (!exists_quietly(copy)) return std::nullopt;
    if (auto text = read_text_file(state.file("previous", ".json"))) {
        // A record that is missing or does not parse does not hide the copy: the fallback below
        // offers it with no path, an empty name and its file time.
        if (auto info = parse_recovery_info(*text)) return std::move(info).value();
    }
    return RecoveryInfo{std::nullopt, std::string(), modification_millis(copy)};
}

// ---------------------------------------------------------------- hash

namespace {

// SipHash-1-3 with both keys 0, fed in pieces.
class SipHasher13 {
public:
    // Bytes fill tail_ from the low end, so 0x01 then 0x02 give 0x0201, and each eighth byte mixes
    // the word in. How the input is split over calls makes no difference to the result.
    void write(std::string_view bytes) {
        for (unsigned char c : bytes) {
            tail_ |= static_cast<std::uint64_t>(c) << (8 * ntail_);
            ++length_;
            if (++ntail_ == 8) {
                compress(tail_);
                tail_ = 0;
                ntail_ = 0;
            }
        }
    }
    void write_byte(std::uint8_t b) { write(std::string_view(reinterpret_cast<const char*>(&b), 1)); }
    void write_u64(std::uint64_t v) {
        char le[8];
        // Spelled out byte by byte, so the hash does not depend on the machine's byte order.
        for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        write(std::string_view(le, 8));
    }

    std::uint64_t finish() {
        // At most seven bytes are left in tail_, so the top byte is free for the length modulo
        // 256; after 10 bytes it holds 10 above two leftover bytes. This changes the state, so
        // finish() is good for one call per hasher.
        std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail_;
        compress(b);
        v2_ ^= 0xFF;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    // b must lie between 1 and 63, since a shift by 64 is undefined.
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
        v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
        v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
        v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;
    int ntail_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t autosave_hash(std::string_view text, const std::optional<std::string>& path) {
    SipHasher13 h;
    h.write(text);
    // 0xFF does not occur in valid UTF-8, so it marks where the text ends. The number after it
    // tells no path from an empty one. Saving unchanged text under a new path therefore gives a
    // new hash, while a different name or savedAt alone does not.
    h.write_byte(0xFF);
    h.write_u64(path ? 1 : 0);
    if (path) {
        h.write(*path);
        h.write_byte(0xFF);
    }
    return h.finish();
}

// ---------------------------------------------------------------- rounds

struct AutosaveWriter {
    static AutosaveOutcome write(AutosaveState& state, const AutosaveCopy& copy, std::string& error) {
        // Depends on the copy alone, so it is computed before the mutex is taken.
        const std::uint64_t hash = autosave_hash(copy.text, copy.info.path);
        std::lock_guard lock(state.mutex_);
        // Checked under the mutex, so a removal cannot slip in between this test and the writes.
        if (state.generation_.load() != copy.generation) return AutosaveOutcome::Superseded;
        // An empty last_hash_ equals no hash, so the first round after a reset goes on to write.
        if (state.last_hash_ == hash) return AutosaveOutcome::Unchanged;
        std::error_code ec;
        std::filesystem::create_directories(state.folder_, ec);
        if (ec) {
            error = "cannot create " + state.folder_.string() + ": " + ec.message();
            return AutosaveOutcome::Failed;
        }
        // The copy goes first, then its record. If either fails, last_hash_ keeps its old value
        // and a later round with this text tries both again.
        if (auto r = write_file_atomically(state.file("current", ".fvx"), copy.text); !r) {
            error = r.error();
            return AutosaveOutcome::Failed;
        }
        if (auto r = write_file_atomically(state.file("current", ".json"), recovery_info_json(copy.info)); !r) {
            error = r.error();
            return AutosaveOutcome::Failed;
        }
        state.last_hash_ = hash;
        return AutosaveOutcome::Written;
    }
};

AutosaveOutcome autosave_round(AutosaveState& state, const AutosaveSource& source) {
    if (!state.active()) return AutosaveOutcome::Inactive;
    // Two layers: an empty optional means there is nothing to save, an error inside it means the
    // copy could not be made. The source runs without state.mutex_ held by this function.
    auto copy = source(state);
    if (!copy) return AutosaveOutcome::Clean;
    std::string error;
    AutosaveOutcome outcome;
    if (!*copy) {
        error = copy->error();
        outcome = AutosaveOutcome::Failed;
    } else {
        outcome = AutosaveWriter::write(state, copy->value(), error);
    }
    // A lasting failure is logged again in each round.
    if (outcome == AutosaveOutcome::Failed) state.log().warning("log.project.autosave_failed", {{"error", error}}, "Project");
    return outcome;
}

// The wait comes first, so the first copy is made one period after the start, and a stop during
// the wait ends the loop without a last round. Outcomes are dropped, so a failed round does not
// end it.
void autosave_loop(AutosaveState& state, const AutosaveSource& source, Clock& clock, std::stop_token stop) {
    while (clock.sleep_for(kAutosavePeriod, stop)) autosave_round(state, source);
}

AutosaveThread::AutosaveThread(std::shared_ptr<AutosaveState> state, AutosaveSource source, Clock& clock)
    : state_(std::move(state)), source_(std::move(source)) {
    // Started in the body, once state_ and source_ are ready. The thread uses this object and
    // clock by reference, so the object must stay in place and clock must outlive it.
    auto thread = start_worker("autosave",
                               [this, &clock](std::stop_token stop) { autosave_loop(*state_, source_, clock, stop); });
    // A constructor cannot return a Result, so the failure is thrown.
    if (!thread) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), thread.error());
    thread_ = std::move(*thread);
}

AutosaveThread::~AutosaveThread() {
    // Joins before state_ and source_ are destroyed; a round under way is finished first, so this
    // can take as long as a write. The joinable test covers a thread_ that holds no thread.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace ferrovanta
