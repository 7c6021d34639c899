#pragma once

// Where the tests find the checkout and the build folder. Only support/paths.cpp
// is compiled with them, so the compile line of every other test file is the
// same in any clone (and a compiler cache shared by two clones serves both).
namespace ferrovanta::testing {

const char* source_dir();
const char* binary_dir();

}  // namespace ferrovanta::testing

#define FERROVANTA_SOURCE_DIR (::ferrovanta::testing::source_dir())
#define FERROVANTA_BINARY_DIR (::ferrovanta::testing::binary_dir())
