#pragma once
// The seam between the hosts and the page's commands. A host hands every call
// from the page to a CommandRouter on its main thread; the router replies through
// the Responder, at once or later from any thread, exactly once, with ok and a
// JSON value (the reply, or the error: a JSON string or an I18nMessage object).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"

namespace ferrovanta {

class Shell;
class TaskRuntime;

using Responder = std::function<void(bool ok, std::string value_json)>;

// Wraps `respond` so that only the first call goes through, and so that a
// responder dropped without a call still answers (with an error), rather than
// leaving the page's promise pending for ever.
Responder make_once_responder(Responder respond);

// The JSON text of a plain string, as used for error values.
std::string json_string(std::string_view text);

// The error value of a command that does not exist: "Command <name> not found".
std::string command_not_found_error(std::string_view name);

class CommandRouter {
public:
    virtual ~CommandRouter() = default;
    // Returns false, without calling `respond`, when no command has that name.
    virtual bool invoke(std::string_view name, std::string args_json, Responder respond) = 0;
};

// A table of named commands. A synchronous command runs on the caller's thread
// (the host's main thread); an asynchronous one gets the responder and replies
// when it is done, normally from the task runtime.
class CommandTable : public CommandRouter {
public:
    // Ok: the reply's JSON text; error: the error's JSON text.
    using SyncHandler = std::function<Result<std::string>(const std::string& args_json)>;
    using AsyncHandler = std::function<void(std::string args_json, Responder respond)>;

    void add(std::string name, SyncHandler handler);
    void add_async(std::string name, AsyncHandler handler);

    bool invoke(std::string_view name, std::string args_json, Responder respond) override;

private:
    struct Entry {
        SyncHandler sync;
        AsyncHandler async;
    };
    std::unordered_map<std::string, Entry> commands_;
};

// What the hosts put in front of the program's commands: the page's "shell:"
// operations (file dialogs, opening URLs and folders, emitting events), which
// the host answers itself, and everything else passed on to `commands`.
class HostRouter : public CommandRouter {
public:
    HostRouter(Shell& shell, CommandRouter* commands) : shell_(shell), commands_(commands) {}
    bool invoke(std::string_view name, std::string args_json, Responder respond) override;

private:
    Shell& shell_;
    CommandRouter* commands_;
};

// The schemes a page link or shell:open_url may hand to the desktop.
bool is_allowed_external_url(std::string_view url);

}  // namespace ferrovanta
