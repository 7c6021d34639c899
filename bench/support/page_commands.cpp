/*
 * Wires the page's commands to a project held in the shell's state, and times calls to them by
 * name.
 */
#include "support/page_commands.h"

#include <memory>
#include <utility>

#include "commands/commands.h"
#include "project/shared_project.h"

namespace ferrovanta::bench {

PageCommands::PageCommands(Project project) {
    register_page_commands(dispatcher);
    shell.states().manage(std::make_shared<SharedProject>(std::move(project)));
}

// Replies write to locals through references, so each must arrive before this returns. Counting
// only the successful ones catches both a failed call and one never answered.
std::size_t invoke_every_iteration(benchmark::State& state, CommandDispatcher& dispatcher, const std::string& command,
                                   const std::string& args) {
    std::size_t replies = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        dispatcher.invoke(command, args, [&](bool ok, std::string value) {
            replies += ok;
            bytes = value.size();
            benchmark::DoNotOptimize(value);
        });
    }
    if (replies != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call failed");
    return bytes;
}

}  // namespace ferrovanta::bench
