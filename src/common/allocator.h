#pragma once
// How the process's allocator treats large buffers, set once at start-up, and
// the return of freed memory to the system after a project is replaced.

#include <chrono>

namespace ferrovanta {

// Keeps freed large buffers (project texts, snapshots, big events, a few
// megabytes each) in the heap for the next one, instead of handing them back
// to the system after every use. Left alone, the allocator maps each buffer
// of a growing text afresh and unmaps it when it is freed, so every save,
// snapshot or large event faults all its pages in again, and a page fault is
// expensive on a loaded virtual machine: with buffers of 1 MB and more mapped
// afresh, an undo on the large layout takes a quarter longer.
//
// The values are the ceilings the allocator's own adaptive thresholds would
// climb to: buffers below 32 MiB come from the heap, and up to 64 MiB of free
// memory at the top of the heap stays with the process while work goes on.
// A lower ceiling hands nothing more back (a replaced project's memory lies
// anywhere in the heap, and return_free_memory_when_quiet returns all of it
// afterwards) but makes a run of undos on the large layout a little slower.
// Call it first thing in main, before any thread starts.
void keep_large_buffers_for_reuse();

// The quiet moment after the last release before the free memory goes back.
inline constexpr std::chrono::milliseconds kQuietBeforeMemoryReturn{500};

// Hands the heap's free memory back to the system (malloc_trim) on a thread of
// its own, once kQuietBeforeMemoryReturn has passed without another call: a
// load, an undo or a redo frees a whole project, and a run of undos reuses
// that memory for the next project instead of faulting it in again. Call it
// once the old project is freed, off the project lock; returns at once.
void return_free_memory_when_quiet();

}  // namespace ferrovanta
