/*
 * Routes the page's calls by name: HostRouter answers names that start with "shell:" through the
 * Shell and hands the others to its command router, while CommandTable looks a name up among
 * registered handlers. Arguments arrive as JSON text and replies leave as JSON text, errors
 * included, so plain messages pass through json_string first. A false return means the responder
 * wasn't called, which leaves the reply to the caller. Work that finishes later goes through a
 * once-only responder, whose shared state answers with an error if it is dropped unused.
 */
#include "shell/command_router.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "json/nlohmann_bridge.h"
#include "shell/shell.h"
#include "shell/user_dirs.h"

namespace ferrovanta {

namespace {

using nlohmann::json;

// Writes compact text and replaces invalid UTF-8, which a path may hold, where the library's
// default handler would throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Holds one responder and the flag that says whether it has been used. The atomic exchange lets
// just one caller see false, so two threads that reply together still produce one reply.
class OnceState {
public:
    explicit OnceState(Responder respond) : respond_(std::move(respond)) {}
    ~OnceState() {
        // Runs when the last copy of the responder goes away; after a normal reply the flag is set
        // and nothing is sent.
        if (!done_.exchange(true)) respond_(false, json_string("The command ended without a reply"));
    }
    void call(bool ok, std::string value) {
        if (!done_.exchange(true)) respond_(ok, std::move(value));
    }

private:
    Responder respond_;
    std::atomic<bool> done_{false};
};

std::string invalid_args(std::string_view command, std::string_view why) {
    std::string text = "Invalid arguments for ";
    text += command;
    text += ": ";
    text += why;
    return json_string(text);
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Reads the shared file-dialog arguments; the page sends camelCase keys.
Result<FileDialogRequest> read_dialog_args(const json& args, FileDialogRequest::Kind kind, std::string_view cmd) {
    FileDialogRequest request;
    request.kind = kind;
    // Error texts here are already JSON strings, so the caller can pass them to the responder as
    // they are. A null or missing optional field keeps the request's default.
    if (!args.is_object()) return Err(invalid_args(cmd, "expected an object"));
    if (auto it = args.find("title"); it != args.end() && !it->is_null()) {
        if (!it->is_string()) return Err(invalid_args(cmd, "title must be a string"));
        request.title = it->get<std::string>();
    }
    if (auto it = args.find("defaultPath"); it != args.end() && !it->is_null()) {
        if (!it->is_string()) return Err(invalid_args(cmd, "defaultPath must be a string"));
        request.default_path = it->get<std::string>();
    }
    // A save dialog skips this field, whatever its type, so a bad value there raises no error.
    if (auto it = args.find("multiple"); kind == FileDialogRequest::Kind::Open && it != args.end() && !it->is_null()) {
        if (!it->is_boolean()) return Err(invalid_args(cmd, "multiple must be a boolean"));
        request.multiple = it->get<bool>();
    }
    if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
        if (!it->is_array()) return Err(invalid_args(cmd, "filters must be a list"));
        for (const auto& f : *it) {
            FileFilter filter;
            // The contains checks must come first: on a const JSON object, operator[] with a
            // missing key is undefined behaviour.
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array())
                return Err(invalid_args(cmd, "a filter needs a name and a list of extensions"));
            filter.name = f["name"].get<std::string>();
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return Err(invalid_args(cmd, "extensions must be strings"));
                filter.extensions.push_back(e.get<std::string>());
            }
            request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

}  // namespace

Responder make_once_responder(Responder respond) {
    // std::function needs a copyable callable, so the copies share one state through the pointer.
    auto state = std::make_shared<OnceState>(std::move(respond));
    return [state](bool ok, std::string value) { state->call(ok, std::move(value)); };
}

std::string json_string(std::string_view text) { return dump(json(std::string(text))); }

std::string command_not_found_error(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return json_string(text);
}

void CommandTable::add(std::string name, SyncHandler handler) {
    // Adding a name again replaces its earlier handler, of either kind; the empty slot is how
    // invoke tells the kinds apart.
    commands_[std::move(name)] = Entry{std::move(handler), nullptr};
}

void CommandTable::add_async(std::string name, AsyncHandler handler) {
    commands_[std::move(name)] = Entry{nullptr, std::move(handler)};
}

bool CommandTable::invoke(std::string_view name, std::string args_json, Responder respond) {
    auto it = commands_.find(std::string(name));
    if (it == commands_.end()) return false;
    if (it->second.async) {
        it->second.async(std::move(args_json), make_once_responder(std::move(respond)));
        return true;
    }
    // A synchronous handler has finished here, so the responder is called once directly and needs
    // no wrapper.
    auto result = it->second.sync(args_json);
    if (result) respond(true, std::move(*result));
    else respond(false, std::move(result.error()));
    return true;
}

bool is_allowed_external_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    std::string scheme = lower_ascii(url.substr(0, colon));
    if (scheme == "http" || scheme == "https") return url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
    return scheme == "mailto" || scheme == "tel";
}

bool HostRouter::invoke(std::string_view name, std::string args_json, Responder respond) {
    // Without a command router behind it, such a name counts as not found.
    if (!name.starts_with("shell:")) return commands_ && commands_->invoke(name, std::move(args_json), std::move(respond));

    json args;
    if (args_json.find_first_not_of(" \t\r\n") != std::string::npos) {
        auto parsed = parse_json_nlohmann(args_json);
        if (!parsed) {
            respond(false, invalid_args(name, "the arguments are not JSON: " + parsed.error()));
            return true;
        }
        args = std::move(*parsed);
    }
    // Blank text leaves args null, and so does a literal null; both count as no arguments.
    if (args.is_null()) args = json::object();
    if (!args.is_object()) {
        respond(false, invalid_args(name, "expected an object"));
        return true;
    }
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };

    if (name == "shell:open_file_dialog" || name == "shell:save_file_dialog") {
        bool open = name == "shell:open_file_dialog";
        auto request = read_dialog_args(args, open ? FileDialogRequest::Kind::Open : FileDialogRequest::Kind::Save, name);
        if (!request) {
            respond(false, std::move(request.error()));
            return true;
        }
        // Copied out before the request is moved away, since the answer's shape depends on it: a
        // list for multiple, otherwise the first path alone.
        bool multiple = request->multiple;
        auto once = make_once_responder(std::move(respond));
        shell_.show_file_dialog(std::move(*request), [once, multiple](std::optional<std::vector<std::string>> paths) {
            // No answer, or an empty list, is a successful reply of null, not an error.
            if (!paths || paths->empty()) return once(true, "null");
            if (multiple) return once(true, dump(json(*paths)));
            once(true, dump(json(paths->front())));
        });
        return true;
    }
    if (name == "shell:open_url") {
        auto url = text_arg("url");
        if (!url) {
            respond(false, invalid_args(name, "url must be a string"));
        } else if (!is_allowed_external_url(*url)) {
            respond(false, json_string("Only http, https, mailto and tel links can be opened"));
        } else {
            shell_.open_external(std::move(*url));
            respond(true, "null");
        }
        return true;
    }
    if (name == "shell:downloads_folder") {
        auto folder = user_download_dir();
        respond(true, folder ? json_string(*folder) : "null");
        return true;
    }
    if (name == "shell:reveal_item_in_dir") {
        auto path = text_arg("path");
        if (!path || path->empty()) {
            respond(false, invalid_args(name, "path must be a non-empty string"));
        } else {
            shell_.reveal_item_in_dir(std::move(*path));
            respond(true, "null");
        }
        return true;
    }
    if (name == "shell:emit") {
        auto event = text_arg("event");
        if (!event) {
            respond(false, invalid_args(name, "event must be a string"));
            return true;
        }
        std::optional<std::string> payload;
        // A null payload counts as none, and the event goes out without one.
        if (auto it = args.find("payload"); it != args.end() && !it->is_null()) payload = to_json_text(*it);
        auto sent = shell_.emit(*event, std::move(payload));
        if (sent) respond(true, "null");
        else respond(false, json_string(sent.error()));
        return true;
    }
    return false;
}

}  // namespace ferrovanta
