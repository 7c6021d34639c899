#include "common/allocator.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#include "common/debounced_task.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ferrovanta {

void keep_large_buffers_for_reuse() {
#if defined(__GLIBC__)
    constexpr int kMmapThreshold = 32 << 20;
    constexpr int kTrimThreshold = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

void return_free_memory_when_quiet() {
#if defined(__GLIBC__)
    // Never destroyed: a request may come while the process ends.
    static DebouncedTask* const trim =
        new DebouncedTask("free memory", kQuietBeforeMemoryReturn, [] { (void)malloc_trim(0); });
    trim->request();
#endif
}

}  // namespace ferrovanta
