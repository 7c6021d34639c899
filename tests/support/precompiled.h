#pragma once
// The headers nearly every test file includes, compiled once for all test
// executables (see tests/CMakeLists.txt). Only headers that seldom change
// belong here: a change to any of them rebuilds every test file.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/reader.h"
