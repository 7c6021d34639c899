/*
 * Turns a function order into the text the drivers log.
 */
#include "stations/command_station.h"

namespace ferrovanta {

std::string_view function_value_name(FunctionValue value) {
    switch (value) {
        case FunctionValue::On: return "On";
        case FunctionValue::Off: return "Off";
        case FunctionValue::Toggle: return "Toggle";
    }
    // Reached only by a value outside the three enumerators.
    return "On";
}

}  // namespace ferrovanta
