// The desktop program.
#include "logger/logger.h"

int main() {
    ferrovanta::log_message(ferrovanta::Severity::Info, "Application starting...", "Main");
    return 0;
}
