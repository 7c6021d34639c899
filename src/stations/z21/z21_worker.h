#pragma once
// The Z21 worker: polls the station every period, receives what it sends,
// and follows whether it is online.

#include <stop_token>

#include "stations/z21/z21_state.h"

namespace ferrovanta {

// Runs until `stop` is requested; sees the request within one receive
// time-out.
void run_z21_worker(Z21StationState& state, std::stop_token stop);

}  // namespace ferrovanta
