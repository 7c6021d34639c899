#include "stations/zeno_listener.h"

#include <mutex>
#include <vector>

#include "logger/logger.h"

namespace ferrovanta {

namespace {
std::mutex g_mutex;
std::vector<SensorEventSender>& kept_senders() {
    static std::vector<SensorEventSender> senders;
    return senders;
}
}  // namespace

void start_zeno_listener(SensorEventSender sender) {
    log_info("log.zeno.starting", {}, "ZENO");
    std::lock_guard lock(g_mutex);
    kept_senders().push_back(std::move(sender));
}

}  // namespace ferrovanta
