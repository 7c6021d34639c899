#include "command_line/console.h"

#include "project/execution.h"
#include "project/shared_project.h"

namespace ferrovanta {

void console_loop(std::shared_ptr<SharedProject> project) {
    (void)project;
    park_thread();
}

}  // namespace ferrovanta
