#pragma once
// How the process's allocator treats large buffers, set once at start-up.

namespace ferrovanta {

// Keeps freed large buffers (project texts, snapshots, big events, a few
// megabytes each) in the heap for the next one, instead of handing them back
// to the system after every use. Left alone, the allocator maps each buffer
// of a growing text afresh and unmaps it when it is freed, so every save,
// snapshot or large event faults all its pages in again, and a page fault is
// expensive (tens of microseconds on a loaded virtual machine): writing a
// 3 MB text then costs several times the writing itself.
//
// The values are the ceilings the allocator's own adaptive thresholds would
// climb to: buffers below 32 MiB come from the heap, and up to 64 MiB of free
// heap stays with the process. Call it first thing in main, before any thread
// starts.
void keep_large_buffers_for_reuse();

}  // namespace ferrovanta
