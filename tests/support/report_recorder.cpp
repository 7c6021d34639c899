/*
 * Keeps no list of its own: the listener writes into a fake shell, and each query rebuilds the
 * reports from the shell's events, so clearing those clears the reports.
 */
#include "support/report_recorder.h"

#include "event_listener/event_listener.h"

namespace ferrovanta::testing {

ReportRecorder::ReportRecorder()
    : shell_(std::make_unique<FakeShell>()), listener_(make_shell_event_listener(*shell_)) {}

std::vector<Report> ReportRecorder::reports() const {
    std::vector<Report> out;
    for (const auto& event : shell_->events()) {
        // A missing payload becomes null and an unparsable one a discarded value; neither is an
        // array or object, so the event is skipped.
        auto payload = nlohmann::json::parse(event.payload.value_or("null"), nullptr, false);
        if (event.name == "trains-moved" && payload.is_array()) {
            // An entry ["x", 3, {"speed": 5}] gives path x.entities.3.
            for (const auto& entry : payload)
                out.push_back(Report{entry.at(0).get<std::string>() + ".entities." + entry.at(1).dump(), entry.at(2), true});
        }
        if (event.name != "project-update" || !payload.is_object()) continue;
        out.push_back(Report{payload.value("path", std::string()), payload.value("value", nlohmann::json())});
    }
    return out;
}

std::vector<std::string> ReportRecorder::paths() const {
    std::vector<std::string> out;
    for (const Report& r : reports()) out.push_back(r.path);
    return out;
}

nlohmann::json ReportRecorder::last_value(const std::string& path) const {
    nlohmann::json value;
    // Later matches overwrite earlier ones, including moved reports, which hold just the live
    // fields.
    for (const Report& r : reports())
        if (r.path == path) value = r.value;
    return value;
}

void ReportRecorder::clear() { shell_->clear_events(); }

}  // namespace ferrovanta::testing
