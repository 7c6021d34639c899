// Every benchmark runs with the allocator set as the program sets it in main,
// so fresh buffers cost what they cost the program.
#include "common/allocator.h"

namespace {

const bool allocator_set = [] {
    ferrovanta::keep_large_buffers_for_reuse();
    return true;
}();

}  // namespace
