#pragma once
// The one entry for the page's commands. Each command's wrapper is registered
// by name (the area files of this folder); a call is answered with the
// wrapper's reply, or with the failure value of the first managed state or
// argument that cannot be had, before the body runs.
//
// A wrapper reads what it needs through its CommandContext, states first and
// then the arguments in the command's order, and returns the reply's JSON
// text or the failure value's JSON text (a string or an I18nMessage object):
//
//   dispatcher.add("get_locomotive", [](CommandContext& ctx) -> Result<std::string> {
//       auto project = ctx.state<SharedProject>(kProjectState);
//       if (!project) return Err(project.error());
//       auto id = ctx.arg<std::uint32_t>("id");
//       if (!id) return Err(id.error());
//       ...
//   });
//
// Nothing thrown by a wrapper leaves the dispatcher: it becomes an error reply.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_table.h"
#include "commands/state_keys.h"
#include "common/result.h"
#include "json/command_args.h"
#include "shell/command_router.h"
#include "shell/shell.h"

namespace ferrovanta {

class TaskRuntime;

// The text a command gets when a state it names has not been registered yet.
std::string state_not_managed_text(std::string_view state_key, std::string_view command);

class CommandContext {
public:
    CommandContext(Shell& shell, std::string_view command, const CommandArgs& args)
        : shell_(shell), command_(command), args_(args) {}

    Shell& shell() const { return shell_; }
    std::string_view command() const { return command_; }
    const CommandArgs& args() const { return args_; }

    // A managed state; the failure value names `key` and the command.
    template <class T>
    Result<std::shared_ptr<T>> state(std::string_view key) const {
        auto value = shell_.states().try_state<T>();
        if (!value) return Err(json_string(state_not_managed_text(key, command_)));
        return value;
    }

    // Arguments; the failure value is the argument error as a JSON string.
    template <class T>
    Result<T> arg(std::string_view key) const {
        auto r = args_.get<T>(key);
        if (!r) return Err(json_string(r.error()));
        return r;
    }
    // "X or null": a missing key or null is none.
    template <class T>
    Result<std::optional<T>> optional_arg(std::string_view key) const {
        auto r = args_.get_optional<T>(key);
        if (!r) return Err(json_string(r.error()));
        return r;
    }

private:
    Shell& shell_;
    std::string_view command_;
    const CommandArgs& args_;
};

// Ok: the reply's JSON text. Error: the failure value's JSON text.
using CommandBody = std::function<Result<std::string>(CommandContext&)>;

class CommandDispatcher : public CommandRouter {
public:
    CommandDispatcher(Shell& shell, TaskRuntime& runtime) : shell_(shell), runtime_(runtime) {}

    // Registers the wrapper of a command of the page's table; it runs where
    // the table says. Fails for a name the table does not have, and for one
    // registered already: every command has one body, the first one added.
    Result<void> add(std::string_view name, CommandBody body);
    // Registers a command outside the table (tests of the dispatcher itself);
    // false, keeping the first, when the name is taken.
    bool add_extra(std::string name, CommandRuns runs, CommandBody body);
    bool has(std::string_view name) const;

    // False, without replying, when no command of that name is registered.
    bool invoke(std::string_view name, std::string args_json, Responder respond) override;

    std::vector<std::string> registered_names() const;

private:
    struct Entry {
        CommandRuns runs;
        std::shared_ptr<const CommandBody> body;
    };

    Shell& shell_;
    TaskRuntime& runtime_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> commands_;
};

// Runs one wrapper against a payload: parses the arguments, runs the body and
// turns anything it throws into an error. What invoke does on its thread.
Result<std::string> run_command(Shell& shell, std::string_view name, const CommandBody& body,
                                std::string_view args_json);

}  // namespace ferrovanta
