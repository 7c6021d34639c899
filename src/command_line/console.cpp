#include "command_line/console.h"

#include "common/worker.h"
#include "project/shared_project.h"

namespace ferrovanta {

void console_loop(std::shared_ptr<SharedProject> project, MainThreadBridge& bridge, std::stop_token stop) {
    (void)project;
    (void)bridge;
    wait_for_stop(stop);
}

}  // namespace ferrovanta
