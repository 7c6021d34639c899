/*
 * Turns one JSON text into a PageCall by filling the result field by field, so that whatever was
 * read before a failure survives it. A call that cannot run comes back with its error text set,
 * next to the id if one was read.
 */
#include "hosts/desktop/page_message.h"

#include "json/reader.h"
#include "json/value.h"

namespace ferrovanta {

PageCall read_page_call(std::string_view text) {
    PageCall call;
    std::optional<std::string> command;
    JsonValue args;
    auto read = read_json_text(text, [&](JsonIn& in) -> JsonResult<void> {
        static constexpr JsonField kFields[] = {
            {"id"},
            {"cmd", JsonFieldKind::Optional},
            {"args", JsonFieldKind::Defaulted},
        };
        static constexpr JsonRecordSpec kSpec{"struct PageCall", kFields, false};
        return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
            switch (i) {
                case 0: {
                    auto id = f.read_f64();
                    if (!id) return Err(std::move(id).error());
                    // Stored at once rather than in a local: when "args" fails later, the returned
                    // call still carries this id beside its error.
                    call.id = *id;
                    return {};
                }
                case 1: {
                    // A call without a name is answered below, not refused here.
                    auto peek = f.peek();
                    // The value has to be consumed for reading to go on: {"id": 3, "cmd": 5} skips
                    // the 5, leaves the command unset and ends as id 3 with "The call names no
                    // command".
                    if (peek != JsonPeek::String) return f.skip();
                    auto name = f.read_string();
                    if (!name) return Err(std::move(name).error());
                    command = std::move(*name);
                    return {};
                }
                default: {
                    auto v = f.read_value();
                    if (!v) return Err(std::move(v).error());
                    args = std::move(*v);
                    return {};
                }
            }
        });
    });
    if (!read) {
        call.error = "The call is not readable: " + read.error();
        return call;
    }
    if (!command) {
        call.error = "The call names no command";
        return call;
    }
    call.command = std::move(*command);
    call.args_json = args.is_null() ? std::string("{}") : to_json_text(args);
    return call;
}

}  // namespace ferrovanta
