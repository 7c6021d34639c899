/*
 * Connects the page's window requests to the shell and its services. A handler that needs managed
 * state or arguments fetches them first and returns the first failure as its own error, so nothing
 * has changed when it fails. Results are JSON texts, which is why handlers with nothing to report
 * answer the string "null".
 */
#include "commands/window.h"

#include <cstdint>
#include <string>

#include "app_setup/app_state.h"
#include "close_request/close_request.h"
#include "commands/dispatcher.h"
#include "menu/menu.h"
#include "services/services.h"
#include "shell/native_texts.h"

namespace ferrovanta {

namespace {

// The flag is captured by value because the returned handler outlives this call; one body thus
// serves the three view flags.
CommandBody sync_flag(ViewFlag flag) {
    return [flag](CommandContext& ctx) -> Result<std::string> {
        auto settings = ctx.managed<SharedAppSettings>();
        // A failed lookup ends the command before the argument is read or the flag touched.
        if (!settings) return Err(settings.error());
        auto visible = ctx.arg<bool>("visible");
        if (!visible) return Err(visible.error());
        sync_view_flag(ctx.shell(), ctx.services().examples(), flag, *visible);
        return std::string("null");
    };
}

}  // namespace

void register_window_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("is_project_dirty", [](CommandContext& ctx) -> Result<std::string> {
        return std::string(is_project_dirty(ctx.shell()) ? "true" : "false");
    });
    (void)dispatcher.add("acknowledge_close_request", [](CommandContext& ctx) -> Result<std::string> {
        auto requests = ctx.managed<CloseRequests>();
        if (!requests) return Err(requests.error());
        auto id = ctx.arg<std::uint64_t>("id");
        if (!id) return Err(id.error());
        // The first dereference opens the Result, the second the handle inside it, to reach the
        // CloseRequests itself.
        acknowledge_close_request(**requests, *id);
        return std::string("null");
    });
    (void)dispatcher.add("close_window", [](CommandContext& ctx) -> Result<std::string> {
        close_window(ctx.shell(), ctx.services().host());
        return std::string("null");
    });
    (void)dispatcher.add("set_locale", [](CommandContext& ctx) -> Result<std::string> {
        auto locale = ctx.managed<SharedLocale>();
        if (!locale) return Err(locale.error());
        auto lang = ctx.arg<std::string>("lang");
        if (!lang) return Err(lang.error());
        set_locale(ctx.shell(), ctx.services().examples(), *lang);
        return std::string("null");
    });
    (void)dispatcher.add("sync_console_visibility", sync_flag(ViewFlag::Console));
    (void)dispatcher.add("sync_level_picker_visibility", sync_flag(ViewFlag::LevelPicker));
    (void)dispatcher.add("sync_scenery_visibility", sync_flag(ViewFlag::Scenery));
}

}  // namespace ferrovanta
