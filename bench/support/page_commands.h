#pragma once
// The page's commands behind a dispatcher on a fake shell, with the project
// managed as the window's, for the benchmarks that call them by name.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "commands/dispatcher.h"
#include "project/project.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

namespace ferrovanta::bench {

struct PageCommands {
    explicit PageCommands(Project project);

    FakeShell shell;
    TaskRuntime runtime{1, 1};
    CommandDispatcher dispatcher{shell, runtime};
};

// Calls `command` once an iteration; skips the benchmark when a call failed.
// The size of the last reply, in bytes.
std::size_t invoke_every_iteration(benchmark::State& state, CommandDispatcher& dispatcher, const std::string& command,
                                   const std::string& args);

}  // namespace ferrovanta::bench
