#pragma once
// Records the project's change reports in the order they were made, each as
// the page would receive it: the dotted path and the value of its
// "project-update" event, or, for each train and locomotive of a
// "trains-moved" event, the path of its record and the live fields it moved
// to. Install `listener()` in the network under test.
//
//   ReportRecorder reports;
//   layout.project().listener = reports.listener();
//   ... // the operation under test
//   EXPECT_EQ(reports.paths(), (std::vector<std::string>{"infra.connections"}));

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/event_listener.h"
#include "shell/fake_shell.h"

namespace ferrovanta::testing {

struct Report {
    std::string path;
    nlohmann::json value;
    bool moved = false;  // only the live fields, from a "trains-moved" event
};

class ReportRecorder {
public:
    ReportRecorder();

    // The page's own listener, writing into this recorder.
    std::shared_ptr<EventListener> listener() const { return listener_; }

    // Every report since the start or the last clear(), in order.
    std::vector<Report> reports() const;
    std::vector<std::string> paths() const;
    // The value of the last report with that path; null when there is none.
    nlohmann::json last_value(const std::string& path) const;
    void clear();

private:
    std::unique_ptr<FakeShell> shell_;
    std::shared_ptr<EventListener> listener_;
};

}  // namespace ferrovanta::testing
