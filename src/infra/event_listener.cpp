#include "infra/event_listener.h"

namespace ferrovanta {

std::shared_ptr<EventListener> null_event_listener() {
    // One shared instance: it has no state, and every network read starts with it.
    static const std::shared_ptr<EventListener> instance = std::make_shared<NullEventListener>();
    return instance;
}

}  // namespace ferrovanta
