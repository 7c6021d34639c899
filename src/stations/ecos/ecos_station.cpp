/*
 * Carries out power, drive, function and turnout orders on an ECoS station over one shared
 * connection. The station's methods log an order and pass it to ecos_submit_order, which holds
 * connection_mutex while ecos_process_order queues it, as long as no locomotive list is loaded, or
 * writes it as command lines. Locomotive orders first turn the address into an object id and take
 * control of that object. A failed write resets the connection, which also drops the list, so
 * later orders are queued again.
 */
#include "stations/ecos/ecos_station.h"

#include <algorithm>
#include <vector>

#include "logger/logger.h"
#include "stations/ecos/ecos_protocol.h"
#include "stations/ecos/ecos_worker.h"

namespace ferrovanta::ecos {

namespace {

// Joins one lambda per order kind into a single callable for std::visit; an order kind that no
// lambda accepts does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The full name picks the configuration type of the outer namespace, not the station class of the
// same name in this one. std::get throws if config.kind holds another type.
const ::ferrovanta::EcosStation& ecos_address(const CommandStationConfig& config) {
    return std::get<::ferrovanta::EcosStation>(config.kind);
}

void write_drive(EcosConnection& c, const EcosDrive& drive) {
    // A copy, so it stays usable when a failed send below clears c.locomotives.
    const auto loco = ecos_lookup_locomotive(c, drive.address);
    if (!loco) return;
    const std::uint32_t id = loco->object_id;
    ecos_take_control(c, id);

    const auto known = c.directions.find(id);
    if (known == c.directions.end() || known->second != drive.forward) {
        ecos_send_line(c, ecos_set_direction(id, drive.forward));
        // A failed send has just cleared directions. An entry written now would outlive that and
        // make the next connection skip its direction line.
        if (c.socket.is_open()) c.directions[id] = drive.forward;
    }

    const auto station_steps = ecos_protocol_steps(loco->protocol);
    // The same mapping as in ecos_convert_speed, so 128 speed steps count as 126 and match DCC128
    // without a warning.
    const std::uint16_t decoder_steps = drive.speed_steps == 14 ? 14 : drive.speed_steps == 28 ? 28 : 126;
    // The insert comes last, so an address is marked only on a real mismatch and is warned about
    // once.
    if (station_steps && *station_steps != decoder_steps && c.mismatch_warned.insert(drive.address).second) {
        c.log.warning("log.ecos.speed_steps_mismatch",
                      {{"address", std::to_string(drive.address)},
                       {"protocol", loco->protocol},
                       {"steps", std::to_string(drive.speed_steps)}},
                      kEcosLogSource);
    }
    const EcosSpeed speed = ecos_convert_speed(drive.speed, drive.speed_steps, station_steps);
    ecos_send_line(c, speed.emergency_stop ? ecos_set_stop(id) : ecos_set_speed_step(id, speed.step));
}

void write_function(EcosConnection& c, const EcosFunction& function) {
    const auto loco = ecos_lookup_locomotive(c, function.address);
    if (!loco) return;
    const std::uint32_t id = loco->object_id;
    ecos_take_control(c, id);
    const auto key = std::make_pair(id, function.index);
    bool on = function.value == FunctionValue::On;
    // A function with no stored state counts as off, so its first toggle switches it on.
    if (function.value == FunctionValue::Toggle) {
        const auto stored = c.functions.find(key);
        on = stored == c.functions.end() || !stored->second;
    }
    c.functions[key] = on;
    ecos_send_line(c, ecos_set_function(id, function.index, on));
}

}  // namespace

// The base takes over config_ by move before host and port are set, so these read config and not
// the emptied parameter.
EcosState::EcosState(CommandStationConfig config_, Clock& clock_, std::optional<SensorEventSender> events_,
                     DriverTiming timing_, std::shared_ptr<Log> log_)
    : DriverState(std::move(config_), clock_, std::move(events_), timing_, std::move(log_)),
      host(ecos_address(config).host),
      port(ecos_address(config).port) {}

void ecos_submit_order(EcosState& station, EcosOrder order) {
    std::lock_guard lock(station.connection_mutex);
    ecos_process_order(station, station.connection, order);
}

// Does not lock connection_mutex itself, so the caller must hold it. order_mutex is taken inside
// it; code that takes both in the opposite order can deadlock.
void ecos_process_order(EcosState& station, EcosConnection& c, const EcosOrder& order) {
    if (!c.locomotives) {
        std::lock_guard lock(station.order_mutex);
        auto& queue = station.pending_orders;
        // Only the latest speed of a locomotive matters once it can be sent.
        if (const auto* drive = std::get_if<EcosDrive>(&order)) {
            // After speeds 10 and 20 for the address 3 only 20 is left, at the back of the queue,
            // behind orders that came in between.
            std::erase_if(queue, [&](const EcosOrder& queued) {
                const auto* d = std::get_if<EcosDrive>(&queued);
                return d && d->address == drive->address;
            });
        }
        // A full queue gives up its oldest order, whatever its kind, for the new one.
        if (queue.size() >= kMaxPendingOrders) queue.pop_front();
        queue.push_back(order);
        return;
    }
    std::visit(Overloaded{
                   [&](const EcosPower& p) { ecos_send_line(c, p.on ? ecos_set_go() : ecos_set_stop(kBaseObject)); },
                   [&](const EcosTurnout& t) { ecos_send_line(c, ecos_set_switch(t.address, t.output % 2 ? 'g' : 'r')); },
                   [&](const EcosDrive& d) { write_drive(c, d); },
                   [&](const EcosFunction& f) { write_function(c, f); },
               },
               order);
}

std::optional<EcosLocomotive> ecos_lookup_locomotive(EcosConnection& c, std::uint16_t address) {
    if (c.locomotives) {
        if (const auto found = c.locomotives->find(address); found != c.locomotives->end()) return found->second;
    }
    // insert reports whether the address is new, which limits the warning to one per address.
    // ecos_reset_connection keeps this set, so a reset does not repeat it.
    if (c.missing_warned.insert(address).second) {
        c.log.warning("log.ecos.loco_missing", {{"address", std::to_string(address)}}, kEcosLogSource);
    }
    return std::nullopt;
}

void ecos_take_control(EcosConnection& c, std::uint32_t id) {
    if (c.controlled.contains(id)) return;
    ecos_send_line(c, ecos_request_control(id));
    // Recorded only if the send left the socket open; otherwise the reset has emptied controlled,
    // and control must be requested again on the next connection.
    if (c.socket.is_open()) c.controlled.insert(id);
}

// Returns no result: a closed socket drops the line silently, and a failed write closes the
// socket. Callers that record what they sent must check c.socket.is_open() afterwards.
void ecos_send_line(EcosConnection& c, std::string_view text) {
    if (!c.socket.is_open()) return;
    std::string line(text);
    line += '\n';
    if (auto written = c.socket.write_all(line); !written) {
        c.log.error("log.ecos.send_failed", {{"command", std::string(text)}, {"error", written.error()}},
                    kEcosLogSource);
        ecos_reset_connection(c);
        return;
    }
    c.log.debug("log.ecos.command_sent", {{"command", std::string(text)}}, kEcosLogSource);
}

void ecos_reset_connection(EcosConnection& c) {
    TcpStream socket = std::move(c.socket);
    if (socket.is_open()) {
        socket.shutdown();
        socket.close();
    }
    // These tables describe one connection only. Without the list ecos_process_order goes back to
    // queuing, and without controlled each locomotive is requested anew.
    c.locomotives.reset();
    c.controlled.clear();
    c.directions.clear();
    c.functions.clear();
    c.s88_states.clear();
    c.s88_ports.clear();
}

void ecos_stop(EcosState& station) {
    station.request_stop();
    std::lock_guard lock(station.connection_mutex);
    // Copied because a failed release resets the connection and clears controlled, which would
    // break a loop over the set itself. The remaining releases then do nothing.
    const std::vector<std::uint32_t> ids(station.connection.controlled.begin(), station.connection.controlled.end());
    for (const std::uint32_t id : ids) ecos_send_line(station.connection, ecos_release_control(id));
    ecos_reset_connection(station.connection);
}

// The match is exact, and an unknown protocol gives none, which makes ecos_convert_speed skip the
// scaling.
std::optional<std::uint16_t> ecos_protocol_steps(std::string_view protocol) {
    static constexpr std::pair<std::string_view, std::uint16_t> kSteps[] = {
        {"MM14", 14}, {"MM27", 27},  {"MM28", 28},   {"MMFKT", 14},
        {"SX32", 31}, {"DCC14", 14}, {"DCC28", 28}, {"DCC128", 126},
    };
    for (const auto& [name, steps] : kSteps) {
        if (name == protocol) return steps;
    }
    return std::nullopt;
}

// Reads the speed as a decoder step r from 1 up, then scales it from b decoder steps to the
// station's steps. 0 is a standstill and 1 an emergency stop, in the low four bits for 14 and 28
// steps and in the whole byte otherwise.
EcosSpeed ecos_convert_speed(std::uint8_t speed, std::uint16_t speed_steps,
                             std::optional<std::uint16_t> station_steps) {
    const std::uint16_t s = speed;
    std::uint16_t r;
    if (speed_steps == 14 || speed_steps == 28) {
        const std::uint16_t a = s & 0x0F;
        if (a == 0) return {false, 0};
        if (a == 1) return {true, 0};
        // With 28 steps bit 4 is the half step: 0x02 gives 1, 0x12 gives 2 and 0x1F gives 28. With
        // 14 steps 0x0F gives 14.
        r = speed_steps == 14 ? a - 1 : (a * 2 + ((s >> 4) & 1)) - 3;
    } else {
        if (s == 0) return {false, 0};
        if (s == 1) return {true, 0};
        r = s - 1;
    }
    const std::uint16_t b = speed_steps == 14 ? 14 : speed_steps == 28 ? 28 : 126;
    // Without scaling, min still holds back a speed byte above 127, which would exceed step 126.
    if (!station_steps || *station_steps == b) return {false, std::min(r, b)};
    const std::uint16_t d = *station_steps;
    // Rounded to the nearest station step, never down to a standstill and
    // never past the station's top step.
    const std::uint16_t x = static_cast<std::uint16_t>(r * d + b / 2);
    // From 126 to 28 steps, r = 2 gives x = 119, which would divide to 0 and becomes 1 instead; r
    // = 63 gives 1827 / 126 = 14.
    if (x < b) return {false, 1};
    return {false, std::min<std::uint16_t>(x / b, d)};
}

// ---------------------------------------------------------------- station

EcosStation::~EcosStation() { ecos_stop(*ecos_); }

void EcosStation::set_power(PowerOrder order) const {
    const bool on = order == PowerOrder::On;
    ecos_->log->info("log.ecos.track_power", {{"state", on ? "GO" : "STOP"}}, kEcosLogSource);
    ecos_submit_order(*ecos_, EcosPower{on});
}

void EcosStation::drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                                   std::uint16_t speed_steps) const {
    const bool forward = direction == DriveDirection::Forward;
    ecos_->log->info("log.ecos.loco_drive",
                     {{"address", std::to_string(address)},
                      {"speed", std::to_string(speed)},
                      {"direction", forward ? "FWD" : "REV"}},
                     kEcosLogSource);
    ecos_submit_order(*ecos_, EcosDrive{address, speed, forward, speed_steps});
}

void EcosStation::set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const {
    ecos_->log->info("log.ecos.loco_function",
                     {{"address", std::to_string(address)},
                      {"index", std::to_string(index)},
                      {"value", std::string(function_value_name(value))}},
                     kEcosLogSource);
    ecos_submit_order(*ecos_, EcosFunction{address, index, value});
}

void EcosStation::set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const {
    // Other orders send nothing and are not logged.
    if (order != TurnoutOrder::Activate) return;
    ecos_->log->info("log.ecos.set_turnout", {{"address", std::to_string(address)}, {"output", output % 2 ? "2" : "1"}},
                     kEcosLogSource);
    ecos_submit_order(*ecos_, EcosTurnout{address, output});
}

std::optional<std::set<std::uint16_t>> EcosStation::known_locomotive_addresses() const {
    std::lock_guard lock(ecos_->connection_mutex);
    const auto& locomotives = ecos_->connection.locomotives;
    // None means that no list is loaded; a loaded list without locomotives gives an empty set.
    if (!locomotives) return std::nullopt;
    std::set<std::uint16_t> addresses;
    for (const auto& entry : *locomotives) addresses.insert(addresses.end(), entry.first);
    return addresses;
}

// The worker's lambda and the station share ownership of the state, so it lives until both have
// let go. If the worker does not start, its error is returned and no station is made.
Result<std::unique_ptr<DriverStation>> build_ecos_station(const CommandStationConfig& config,
                                                          const StationContext& context) {
    auto state = std::make_shared<EcosState>(config, context.clock, context.events, context.timing, context.log);
    auto worker = start_station_worker(
        *state, [state](std::stop_token stop) { ecos_worker(*state, stop); }, context);
    if (!worker) return Err(std::move(worker).error());
    return std::unique_ptr<DriverStation>(std::make_unique<EcosStation>(state, std::move(*worker)));
}

void register_ecos_station(StationKinds& kinds) { kinds.add(StationKind::ECoS, build_ecos_station); }

}  // namespace ferrovanta::ecos
