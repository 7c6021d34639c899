#include "project/history.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "json/padded_text.h"
#include "logger/logger.h"
#include "project/install.h"
#include "services/neighbours.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "project/snapshot_text.h"

namespace ferrovanta {

// ------------------------------------------------------------------ snapshots

namespace {

struct ZstdFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// The window a frame needs to reach back over its own text and the one it is
// encoded against.
int window_log(std::size_t reach) {
    const int bits = static_cast<int>(std::bit_width(reach | 1));
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    return std::clamp(bits, bounds.lowerBound, bounds.upperBound);
}

}  // namespace

void HistorySnapshot::encode_against(std::string_view newer) {
    if (delta_ || bytes_.empty()) return;
    thread_local std::unique_ptr<ZSTD_CCtx, ZstdFree> context(ZSTD_createCCtx());
    thread_local std::string frame;  // reused: a fresh bound-sized buffer costs its page faults every time
    ZSTD_CCtx* c = context.get();
    if (!c) return;
    ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log(newer.size() + bytes_.size()));
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    if (ZSTD_isError(ZSTD_CCtx_refPrefix(c, newer.data(), newer.size()))) return;
    frame.resize(ZSTD_compressBound(bytes_.size()));
    const std::size_t n = ZSTD_compress2(c, frame.data(), frame.size(), bytes_.data(), bytes_.size());
    if (ZSTD_isError(n) || n >= bytes_.size()) return;
    bytes_.assign(frame.data(), n);
    bytes_.shrink_to_fit();
    delta_ = true;
}

bool HistorySnapshot::decode_against(std::string_view newer) {
    if (!delta_) return true;
    delta_ = false;
    thread_local std::unique_ptr<ZSTD_DCtx, ZstdFree> context(ZSTD_createDCtx());
    ZSTD_DCtx* d = context.get();
    const unsigned long long size = ZSTD_getFrameContentSize(bytes_.data(), bytes_.size());
    std::string text;
    bool ok = d && size != ZSTD_CONTENTSIZE_ERROR && size != ZSTD_CONTENTSIZE_UNKNOWN;
    if (ok) {
        ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
        ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
        ok = !ZSTD_isError(ZSTD_DCtx_refPrefix(d, newer.data(), newer.size()));
    }
    if (ok) {
        // With room after the end: the undo step reads the text where it lies.
        text.reserve(static_cast<std::size_t>(size) + kJsonTextPadding);
        text.resize(static_cast<std::size_t>(size));
        const std::size_t n = ZSTD_decompressDCtx(d, text.data(), text.size(), bytes_.data(), bytes_.size());
        ok = !ZSTD_isError(n) && n == text.size();
    }
    bytes_ = ok ? std::move(text) : std::string();
    return ok;
}

namespace {

// The snapshot's records in place of the project's saved fields, then the
// rebuild (restore_project_snapshot).
Result<void> install_snapshot(ProjectNeighbours& neighbours, Project& project, Result<Project> read);

// The stacks keep their newest entry plain and the others encoded against
// the entry above them.
void push_entry(std::vector<HistoryEntry>& stack, std::string text, std::string label) {
    if (!stack.empty()) stack.back().snapshot.encode_against(text);
    stack.push_back(HistoryEntry{std::move(text), std::move(label)});
}

HistoryEntry pop_entry(std::vector<HistoryEntry>& stack) {
    HistoryEntry top = std::move(stack.back());
    stack.pop_back();
    if (!stack.empty() && top.snapshot.is_plain()) stack.back().snapshot.decode_against(top.snapshot.text());
    return top;
}

// The compact text, or "" when the project cannot be written: an empty entry
// on a stack restores nothing later.
std::string snapshot_of(const Project& project) {
    // Written into a buffer kept for the next snapshot (a fresh one grows by
    // doubling, each step a new allocation to fault in), then copied out at
    // its size and the room the fast reader wants after it.
    thread_local std::string buffer;
    buffer.clear();
    if (!write_project_json_compact(project, buffer)) return {};
    std::string text = padded_json_text(buffer);
    if (buffer.capacity() > 4 * text.size() + 4096) std::string().swap(buffer);  // a much smaller project now
    return text;
}

enum class Direction { Undo, Redo };

bool step(ProjectNeighbours& neighbours, SharedProject& shared, Direction direction) {
    auto project = shared.lock();
    auto& from = direction == Direction::Undo ? project->undo_stack : project->redo_stack;
    auto& to = direction == Direction::Undo ? project->redo_stack : project->undo_stack;
    if (from.empty()) return false;

    HistoryEntry entry = pop_entry(from);
    // No bound here: the two stacks together never exceed kUndoLimit.
    push_entry(to, snapshot_of(*project), entry.label);

    // A snapshot left encoded (never the case for a stack's top) reads as no project.
    auto read = entry.snapshot.is_plain() ? read_project_snapshot(entry.snapshot.text()) : read_project_str("");
    if (auto restored = install_snapshot(neighbours, *project, std::move(read)); !restored) {
        project->log->message(Severity::Error,
                              std::string(direction == Direction::Undo ? "The undo" : "The redo") +
                                  " snapshot could not be read: " + restored.error(),
                              "Project");
    }
    project->dirty = true;
    return true;
}

}  // namespace

bool is_undo_label(std::string_view label) {
    return std::find(kUndoLabels.begin(), kUndoLabels.end(), label) != kUndoLabels.end();
}

std::optional<std::string> top_label(const std::vector<HistoryEntry>& stack) {
    if (stack.empty()) return std::nullopt;
    return stack.back().label;
}

void push_undo_snapshot(Project& project, std::string_view label) {
    std::string text = snapshot_of(project);
    if (text.empty()) return;
    push_entry(project.undo_stack, std::move(text), std::string(label));
    if (project.undo_stack.size() > kUndoLimit) project.undo_stack.erase(project.undo_stack.begin());
    project.redo_stack.clear();
}

bool undo(ProjectNeighbours& neighbours, SharedProject& shared) { return step(neighbours, shared, Direction::Undo); }
bool redo(ProjectNeighbours& neighbours, SharedProject& shared) { return step(neighbours, shared, Direction::Redo); }

Result<void> restore_project_snapshot(ProjectNeighbours& neighbours, Project& project, std::string_view snapshot) {
    return install_snapshot(neighbours, project, read_project_str(snapshot));
}

namespace {
Result<void> install_snapshot(ProjectNeighbours& neighbours, Project& project, Result<Project> read) {
    if (!read) return Err(std::move(read).error());

    // The camera follows the user, not the edits: it stays where it is. The
    // route table stays until the rebuild carries the running travels over;
    // it and the joints and track -> block tables are what the page last
    // heard of, so the rebuild reports only those that come out otherwise.
    std::optional<CameraState> camera = std::move(project.camera_state);
    auto routes = std::move(project.infra.routes);
    auto links = std::move(project.infra.derived.port_links);
    auto track_to_block = std::move(project.infra.derived.track_to_block);
    project.document() = std::move(read->document());
    project.camera_state = std::move(camera);
    project.infra.routes = std::move(routes);
    project.infra.derived.port_links = std::move(links);
    project.infra.derived.track_to_block = std::move(track_to_block);

    // The rebuild of every install. Its reports reach the page, which also
    // reads its whole mirror again after the step.
    reload_track_catalog(project);
    (void)resolve_track_definitions(project.infra);
    rebuild_derived_data(neighbours, project);
    // Also when mode and hardware are unchanged: the connection starts afresh.
    restart_command_station(neighbours, project);
    return {};
}
}  // namespace

}  // namespace ferrovanta
