#include "stations/zeno_listener.h"

#include <utility>

#include "logger/logger.h"

namespace ferrovanta {

ZenoListener::ZenoListener(SensorEventSender sender) : sender_(std::move(sender)) {
    log_info("log.zeno.starting", {}, "ZENO");
}

}  // namespace ferrovanta
