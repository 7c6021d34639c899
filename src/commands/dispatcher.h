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
// Most wrappers are one line: with_managed fetches the managed states a body
// takes (in the order of its parameters) and reads its argument struct
// (described like a record, see commands/command_args.h), then calls the body:
//
//   struct LoadArgs {
//       std::string path;
//   };
//   template <>
//   struct JsonDescription<LoadArgs> {
//       static constexpr auto record = json_record("load_project", json_field("path", &LoadArgs::path));
//   };
//
//   Result<std::string> load(CommandContext& ctx, SharedProject& project, LoadArgs args);
//   dispatcher.add("load_project", with_managed<SharedProject>(load));
//
// A body without arguments leaves the last parameter out. Each state is named
// by its ManagedState<T>::key (commands/state_keys.h) in the
// state-not-managed error.
//
// Nothing thrown by a wrapper leaves the dispatcher: it becomes an error reply.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_table.h"
#include "commands/state_keys.h"
#include "common/result.h"
#include "commands/command_args.h"
#include "shell/command_router.h"
#include "shell/shell.h"

namespace ferrovanta {

class Services;
class TaskRuntime;

// The text a command gets when a state it names has not been registered yet.
std::string state_not_managed_text(std::string_view state_key, std::string_view command);

// The replies of an asynchronous command whose task failed on its own:
// "task 7 panicked with message \"…\"" (the message quoted and escaped),
// "task 7 panicked" without one, "task 7 was cancelled" when it never ran.
std::string task_panicked_text(std::uint64_t task_id, std::optional<std::string_view> message);
std::string task_cancelled_text(std::uint64_t task_id);

class CommandContext {
public:
    CommandContext(Shell& shell, const Services& services, std::string_view command, const CommandArgs& args)
        : shell_(shell), services_(services), command_(command), args_(args) {}

    Shell& shell() const { return shell_; }
    // The back end's neighbours of the project, its host port and the rest.
    const Services& services() const { return services_; }
    std::string_view command() const { return command_; }
    const CommandArgs& args() const { return args_; }

    // A managed state; the failure value names `key` and the command.
    template <class T>
    Result<std::shared_ptr<T>> state(std::string_view key) const {
        auto value = shell_.states().try_state<T>();
        if (!value) return Err(json_string(state_not_managed_text(key, command_)));
        return value;
    }

    // A managed state under its own key (ManagedState<T>::key).
    template <class T>
    Result<std::shared_ptr<T>> managed() const {
        return state<T>(ManagedState<T>::key);
    }

    // All the arguments as the described struct T, read in its rows' order;
    // the failure value is the first bad argument's error as a JSON string.
    template <class T>
    Result<T> args() const {
        auto r = read_args<T>(args_);
        if (!r) return Err(json_string(r.error()));
        return r;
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
    const Services& services_;
    std::string_view command_;
    const CommandArgs& args_;
};

// Ok: the reply's JSON text. Error: the failure value's JSON text.
using CommandBody = std::function<Result<std::string>(CommandContext&)>;
// An asynchronous command's body that replies later, from wherever its work
// ends (a network worker's thread): it copies what it needs of the context
// before it returns and gives the reply exactly once.
using CommandReply = std::function<void(Result<std::string>)>;
using DeferredCommandBody = std::function<void(CommandContext&, CommandReply)>;

namespace command_detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

}  // namespace command_detail

// The wrapper of a body taking (CommandContext&, States&..., [Args]): the
// states are fetched first, in order, then the arguments are read.
template <class... States, class F>
CommandBody with_managed(F body) {
    using Params = typename command_detail::Signature<std::remove_pointer_t<std::decay_t<F>>>::params;
    constexpr std::size_t kParams = std::tuple_size_v<Params>;
    static_assert(kParams == 1 + sizeof...(States) || kParams == 2 + sizeof...(States),
                  "a body takes the context, its states and at most one argument struct");
    return [body](CommandContext& ctx) -> Result<std::string> {
        std::tuple<std::shared_ptr<States>...> held;
        std::optional<std::string> missing;
        std::apply(
            [&](auto&... slot) {
                [[maybe_unused]] auto fetch = [&](auto& one) {
                    using T = typename std::decay_t<decltype(one)>::element_type;
                    if (missing) return;
                    auto state = ctx.template managed<T>();
                    if (!state) missing = std::move(state).error();
                    else one = std::move(*state);
                };
                (fetch(slot), ...);
            },
            held);
        if (missing) return Err(std::move(*missing));
        if constexpr (kParams == 1 + sizeof...(States)) {
            return std::apply([&](auto&... slot) -> Result<std::string> { return body(ctx, *slot...); }, held);
        } else {
            using Args = std::decay_t<std::tuple_element_t<kParams - 1, Params>>;
            auto args = ctx.args<Args>();
            if (!args) return Err(std::move(args).error());
            return std::apply(
                [&](auto&... slot) -> Result<std::string> { return body(ctx, *slot..., std::move(*args)); }, held);
        }
    };
}

class CommandDispatcher : public CommandRouter {
public:
    // After each command that runs on the main thread, the host side is
    // refreshed from the managed project (refresh_host), when there is one.
    CommandDispatcher(Shell& shell, TaskRuntime& runtime, const Services& services);
    // With services of its own: the default neighbours and a ShellHost over
    // `shell` without examples (tests that need no doubles).
    CommandDispatcher(Shell& shell, TaskRuntime& runtime);
    ~CommandDispatcher() override;

    // Registers the wrapper of a command of the page's table; it runs where
    // the table says. Fails for a name the table does not have, and for one
    // registered already: every command has one body, the first one added.
    Result<void> add(std::string_view name, CommandBody body);
    // The same for an asynchronous command of the table whose body replies
    // later: its task ends as soon as the body has handed its work on.
    Result<void> add_deferred(std::string_view name, DeferredCommandBody body);
    // Registers a command outside the table (tests of the dispatcher itself);
    // false, keeping the first, when the name is taken.
    bool add_extra(std::string name, CommandRuns runs, CommandBody body);
    bool has(std::string_view name) const;

    // False, without replying, when no command of that name is registered.
    bool invoke(std::string_view name, std::string args_json, Responder respond) override;

    std::vector<std::string> registered_names() const;
    // What the command bodies reach as ctx.services().
    const Services& services() const { return services_; }

private:
    struct Entry {
        CommandRuns runs;
        std::shared_ptr<const CommandBody> body;
        std::shared_ptr<const DeferredCommandBody> deferred;  // instead of body
    };

    Shell& shell_;
    TaskRuntime& runtime_;
    std::unique_ptr<Services> own_services_;
    const Services& services_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> commands_;
    // Each asynchronous call is one task; its id is in the texts of its failures.
    std::atomic<std::uint64_t> next_task_id_{1};
};

// Runs one wrapper against a payload: parses the arguments, runs the body and
// turns anything it throws into an error. What invoke does on its thread.
Result<std::string> run_command(Shell& shell, const Services& services, std::string_view name,
                                const CommandBody& body, std::string_view args_json);
// The same as the task `task_id` of an asynchronous command: what the body
// throws is answered with task_panicked_text.
Result<std::string> run_task_command(Shell& shell, const Services& services, std::string_view name,
                                     const CommandBody& body, std::string_view args_json, std::uint64_t task_id);

}  // namespace ferrovanta
