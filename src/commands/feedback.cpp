#include "commands/feedback.h"

#include "commands/dispatcher.h"
#include "json/writer.h"
#include "project/shared_project.h"
#include "user_feedback/feedback_report.h"
#include "user_feedback/feedback_sending.h"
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
    // Touches neither the project nor any state: no lock at all.
    (void)dispatcher.add("check_for_update", [](CommandContext&) -> Result<std::string> {
        auto check = run_update_check();
        if (!check) return Err(json_string(check.error()));
        return update_check_reply_json(*check);
    });
}

}  // namespace ferrovanta
