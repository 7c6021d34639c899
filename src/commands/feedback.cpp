#include "commands/feedback.h"

#include "commands/dispatcher.h"
#include "json/writer.h"
#include "project/shared_project.h"
#include "user_feedback/feedback_report.h"
#include "user_feedback/feedback_sending.h"
#include "user_feedback/http_client.h"
#include "user_feedback/update_check.h"

namespace ferrovanta {

namespace {

struct SubmitFeedbackArgs {
    FeedbackInput input;
};

}  // namespace

template <>
struct JsonDescription<SubmitFeedbackArgs> {
    static constexpr auto record = json_record("submit_feedback", json_field("input", &SubmitFeedbackArgs::input));
};

namespace {

Result<std::string> submit_command(CommandContext&, SharedProject& shared, FeedbackState& state,
                                   SubmitFeedbackArgs args) {
    auto result = submit_feedback(shared, state, args.input);
    if (!result) return Err(json_string(result.error()));
    return submit_feedback_reply_json(*result);
}

}  // namespace

void register_feedback_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("submit_feedback", with_managed<SharedProject, FeedbackState>(submit_command));
    // Touches neither the project nor any state: no lock at all. The checks
    // wait on the network on one thread of their own, however many run at
    // once (a silent server holds them up to their time-outs), so they never
    // take the task runtime's threads from feedback and voice commands.
    auto network = std::make_shared<HttpWorker>();
    (void)dispatcher.add_deferred("check_for_update", [network](CommandContext&, CommandReply reply) {
        start_update_check(*network, UpdateCheckOptions{}, [reply = std::move(reply)](Result<UpdateCheck> check) {
            if (!check) return reply(Err(json_string(check.error())));
            reply(update_check_reply_json(*check));
        });
    });
}

}  // namespace ferrovanta
