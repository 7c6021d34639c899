/*
 * Turns two compile-time path macros into functions other files can call.
 */
#include "support/paths.h"

namespace ferrovanta::testing {

const char* source_dir() { return FERROVANTA_CHECKOUT_DIR; }
const char* binary_dir() { return FERROVANTA_BUILD_DIR; }

}  // namespace ferrovanta::testing
