#include "commands/dispatcher.h"

#include <exception>
#include <new>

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

Result<std::string> run_command(Shell& shell, const Services& services, std::string_view name,
                                const CommandBody& body, std::string_view args_json) {
    try {
        // The page sends an object, or nothing for a command without arguments.
        // Text that is not JSON at all can only be a raw payload.
        JsonValue payload = JsonValue::object();
        bool bytes = false;
        if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            auto parsed = parse_json(args_json);
            if (parsed) payload = std::move(*parsed);
            else bytes = true;
        }
        CommandArgs args = bytes ? CommandArgs::bytes_payload(name) : CommandArgs(name, payload);
        CommandContext ctx(shell, services, name, args);
        return body(ctx);
    } catch (const std::bad_alloc&) {
        return Err(json_string("Out of memory"));
    } catch (const std::exception& e) {
        return Err(json_string(e.what()));
    } catch (...) {
        return Err(json_string("The command failed unexpectedly"));
    }
}

CommandDispatcher::CommandDispatcher(Shell& shell, TaskRuntime& runtime, const Services& services)
    : shell_(shell), runtime_(runtime), services_(services) {}

CommandDispatcher::CommandDispatcher(Shell& shell, TaskRuntime& runtime)
    : shell_(shell),
      runtime_(runtime),
      own_services_(std::make_unique<Services>(nullptr, std::make_shared<ShellHost>(shell))),
      services_(*own_services_) {}

CommandDispatcher::~CommandDispatcher() = default;

Result<void> CommandDispatcher::add(std::string_view name, CommandBody body) {
    const CommandSpec* command_spec = find_page_command(name);
    if (!command_spec) return Err("no page command is named " + std::string(name));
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
        entry = it->second;
    }
    if (entry.runs == CommandRuns::Main) {
        auto result = run_command(shell_, services_, name, *entry.body, args_json);
        if (auto shared = shell_.states().try_state<SharedProject>()) refresh_host(services_, *shared);
        if (result) respond(true, std::move(*result));
        else respond(false, std::move(result.error()));
        return true;
    }

    // The task owns the call: it reads the states and arguments itself, so the
    // main thread is free as soon as it is queued.
    auto once = make_once_responder(std::move(respond));
    auto task = [this, command = std::string(name), body = entry.body, args = std::move(args_json), once] {
        auto result = run_command(shell_, services_, command, *body, args);
        if (result) once(true, std::move(*result));
        else once(false, std::move(result.error()));
    };
    if (!runtime_.spawn_blocking(std::move(task))) once(false, json_string("The task runtime has stopped"));
    return true;
}

std::vector<std::string> CommandDispatcher::registered_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    names.reserve(commands_.size());
    for (const auto& [name, entry] : commands_) names.push_back(name);
    return names;
}

}  // namespace ferrovanta
