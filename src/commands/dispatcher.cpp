/*
 * Registers command bodies by name and answers the page's calls to them. invoke finds the entry
 * under the mutex and runs it outside: a Main command on the calling thread, with the reply given
 * before invoke returns, and a Task command through the runtime, with the reply given by the task
 * or, for a deferred body, when its work ends. Both paths build the arguments and the context in
 * with_command_context, and what a body throws becomes a JSON error reply.
 */
#include "commands/dispatcher.h"

#include <exception>
#include <new>

#include "command_line/words.h"
#include "json/reader.h"
#include "json/value.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/task_runtime.h"

namespace ferrovanta {

std::string state_not_managed_text(std::string_view state_key, std::string_view command) {
    std::string text = "state `";
    text += state_key;
    text += "` is not managed for command `";
    text += command;
    text += "`: the state must be registered before the command is used";
    return text;
}

namespace {

// Parses the payload, builds the context and calls `fn` with it. Payload and arguments live in
// this stack frame and the context merely refers to them, so `fn` must not keep the context after
// it returns; a deferred body copies what it needs first.
template <class F>
auto with_command_context(Shell& shell, const Services& services, std::string_view name, std::string_view args_json,
                          F&& fn) {
    // The page sends an object, or nothing for a command without arguments.
    // Any other text fails at its first argument with the parser's error.
    JsonValue payload = JsonValue::object();
    std::optional<std::string> parse_error;
    // Blank text leaves the empty object in place, so a required argument is then reported as a
    // missing key and not as a parse error.
    if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        auto parsed = parse_json(args_json);
        if (parsed) payload = std::move(*parsed);
        else parse_error = std::move(parsed).error();
    }
    CommandArgs args = parse_error ? CommandArgs::not_json(name, std::move(*parse_error)) : CommandArgs(name, payload);
    CommandContext ctx(shell, services, name, args);
    return fn(ctx);
}

Result<std::string> run_command_body(Shell& shell, const Services& services, std::string_view name,
                                     const CommandBody& body, std::string_view args_json) {
    return with_command_context(shell, services, name, args_json, [&](CommandContext& ctx) { return body(ctx); });
}

}  // namespace

std::string task_panicked_text(std::uint64_t task_id, std::optional<std::string_view> message) {
    std::string text = "task " + std::to_string(task_id) + " panicked";
    if (message) text += " with message " + debug_quoted(*message);
    return text;
}

std::string task_cancelled_text(std::uint64_t task_id) {
    return "task " + std::to_string(task_id) + " was cancelled";
}

Result<std::string> run_command(Shell& shell, const Services& services, std::string_view name,
                                const CommandBody& body, std::string_view args_json) {
    try {
        return run_command_body(shell, services, name, body, args_json);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to stay ahead of the
        // next one, which would otherwise catch it.
        return Err(json_string("Out of memory"));
    } catch (const std::exception& e) {
        return Err(json_string(e.what()));
    } catch (...) {
        return Err(json_string("The command failed unexpectedly"));
    }
}

Result<std::string> run_task_command(Shell& shell, const Services& services, std::string_view name,
                                     const CommandBody& body, std::string_view args_json, std::uint64_t task_id) {
    // A body that throws is a task that failed on its own: the reply says
    // which task, not what the library underneath happened to throw.
    try {
        return run_command_body(shell, services, name, body, args_json);
    } catch (const std::exception& e) {
        return Err(json_string(task_panicked_text(task_id, e.what())));
    } catch (...) {
        return Err(json_string(task_panicked_text(task_id, std::nullopt)));
    }
}

CommandDispatcher::CommandDispatcher(Shell& shell, TaskRuntime& runtime, const Services& services)
    : shell_(shell), runtime_(runtime), services_(services) {}

// own_services_ is declared before services_ in the class and so is initialised first; with the
// declarations reversed, services_ would be bound through a pointer not yet constructed.
CommandDispatcher::CommandDispatcher(Shell& shell, TaskRuntime& runtime)
    : shell_(shell),
      runtime_(runtime),
      own_services_(std::make_unique<Services>(nullptr, std::make_shared<ShellHost>(shell))),
      services_(*own_services_) {}

// Destroying own_services_ needs the complete Services type, which the header only
// forward-declares.
CommandDispatcher::~CommandDispatcher() = default;

Result<void> CommandDispatcher::add_deferred(std::string_view name, DeferredCommandBody body) {
    const CommandSpec* command_spec = find_page_command(name);
    // A Main command is refused because invoke runs Main entries through `body`, which a deferred
    // entry leaves null.
    if (!command_spec || command_spec->runs != CommandRuns::Task)
        return Err("no asynchronous page command is named " + std::string(name));
    std::lock_guard lock(mutex_);
    if (!commands_
             .try_emplace(std::string(name),
                          Entry{CommandRuns::Task, nullptr, std::make_shared<const DeferredCommandBody>(std::move(body))})
             .second)
        return Err("the command " + std::string(name) + " is registered already");
    return {};
}

Result<void> CommandDispatcher::add(std::string_view name, CommandBody body) {
    const CommandSpec* command_spec = find_page_command(name);
    if (!command_spec) return Err("no page command is named " + std::string(name));
    // The duplicate check is left to add_extra, where test and insertion are one step under the
    // mutex.
    if (!add_extra(std::string(name), command_spec->runs, std::move(body)))
        return Err("the command " + std::string(name) + " is registered already");
    return {};
}

bool CommandDispatcher::add_extra(std::string name, CommandRuns runs, CommandBody body) {
    std::lock_guard lock(mutex_);
    return commands_.try_emplace(std::move(name), Entry{runs, std::make_shared<const CommandBody>(std::move(body))})
        .second;
}

bool CommandDispatcher::has(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return commands_.contains(std::string(name));
}

bool CommandDispatcher::invoke(std::string_view name, std::string args_json, Responder respond) {
    Entry entry;
    {
        std::lock_guard lock(mutex_);
        auto it = commands_.find(std::string(name));
        if (it == commands_.end()) return false;
        // The copy shares ownership of the body, so it can run without the lock. A body may then
        // call has() or registered_names(), which would lock the non-recursive mutex a second time
        // if it were still held.
        entry = it->second;
    }
    if (entry.runs == CommandRuns::Main) {
        auto result = run_command(shell_, services_, name, *entry.body, args_json);
        // Done after a failed command too, and before the reply, so the refresh has run by the
        // time the page gets its answer. The state is looked up after the body, so a project
        // registered by the command itself is found.
        if (auto shared = shell_.states().try_state<SharedProject>()) refresh_host(services_, *shared);
        if (result) respond(true, std::move(*result));
        else respond(false, std::move(result.error()));
        return true;
    }

    // The task owns the call: it reads the states and arguments itself, so the
    // main thread is free as soon as it is queued.
    auto once = make_once_responder(std::move(respond));
    // Ids start at 1 and differ for each task of this dispatcher. Relaxed order is enough because
    // no other data depends on the counter.
    const std::uint64_t task_id = next_task_id_.fetch_add(1, std::memory_order_relaxed);
    std::function<void()> task;
    if (entry.deferred) {
        // The task may run after invoke has returned, so it owns copies of the name and arguments.
        // It holds a bare `this`, so the dispatcher must outlive its queued tasks.
        task = [this, command = std::string(name), body = entry.deferred, args = std::move(args_json), once, task_id] {
            CommandReply reply = [once](Result<std::string> result) {
                if (result) once(true, std::move(*result));
                else once(false, std::move(result.error()));
            };
            // Covers what the body throws before it returns. Work handed to another thread is
            // outside this try and has to report its failures through `reply`.
            try {
                with_command_context(shell_, services_, command, args,
                                     [&](CommandContext& ctx) { (*body)(ctx, reply); });
            } catch (const std::exception& e) {
                reply(Err(json_string(task_panicked_text(task_id, e.what()))));
            } catch (...) {
                reply(Err(json_string(task_panicked_text(task_id, std::nullopt))));
            }
        };
    } else {
        task = [this, command = std::string(name), body = entry.body, args = std::move(args_json), once, task_id] {
            auto result = run_task_command(shell_, services_, command, *body, args, task_id);
            if (result) once(true, std::move(*result));
            else once(false, std::move(result.error()));
        };
    }
    // `once` was copied into the task, not moved, so it can still answer when the runtime refuses
    // the work. invoke returns true even then, because the name was found.
    if (!runtime_.spawn_blocking(std::move(task))) once(false, json_string(task_cancelled_text(task_id)));
    return true;
}

// The names come in the hash map's order, which is unspecified; a caller that needs a stable order
// has to sort them.
std::vector<std::string> CommandDispatcher::registered_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(commands_.size());
    for (const auto& [name, entry] : commands_) names.push_back(name);
    return names;
}

}  // namespace ferrovanta
