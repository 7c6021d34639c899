/*
 * Runs the thread loop around one serial link: a pass opens a missing port when a period is due,
 * writes at most one order, reads what has come in, and then acts on a change of the station's
 * status. Bytes gather in the link's receive buffer and are cut into records; a valid record first
 * updates power, feedback, address or function state, and only then may end the request in flight.
 * Sending waits until that slot is free. Function orders need the cached group byte, so a missing
 * group is read first.
 */
#include "stations/lenz/lenz_worker.h"

#include <array>
#include <string>

#include "logger/logger.h"
#include "stations/byte_list.h"
#include "stations/lenz/lenz_messages.h"

namespace ferrovanta::lenz {

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// Slept in passes where the port is closed, has just failed, or returned zero bytes. A read that
// timed out has already waited, so it gets no extra sleep.
constexpr std::chrono::milliseconds kIdleSleep{10};
// Wire addresses 0 to 127, asked in two halves each: 256 requests when the station comes online.
constexpr std::uint8_t kFeedbackAddresses = 128;

// Joins several lambdas into one callable for std::visit. In react the typed lambdas win over the
// generic one, which takes the remaining reply types.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

LogParams with_port(const LenzStation& station, LogParams params = {}) {
    params.emplace("port", station.serial_port);
    return params;
}

bool is_refusal(const XpressNetReply& reply) {
    return std::holds_alternative<xpressnet::InterfaceError>(reply) ||
           std::holds_alternative<xpressnet::StationBusy>(reply) ||
           std::holds_alternative<xpressnet::NotSupported>(reply) ||
           std::holds_alternative<xpressnet::TransferError>(reply);
}

// A state read and the address instruction wait for their own answer (or a
// refusal): a late answer to an earlier request must not end them, or it
// would fill the function cache from the wrong message.
bool ends_request(const ReplyExpectation& expectation, const XpressNetReply& reply) {
    // While a loco state read waits, a late station status is still applied by react but leaves
    // the read in flight; an interface error ends it.
    if (std::holds_alternative<ExpectLocoInfo>(expectation)) {
        return std::holds_alternative<xpressnet::LocoInfo>(reply) || is_refusal(reply);
    }
    if (std::holds_alternative<ExpectFunctionStatus>(expectation)) {
        return std::holds_alternative<xpressnet::FunctionStatus>(reply) || is_refusal(reply);
    }
    if (std::holds_alternative<ExpectInterfaceAddress>(expectation)) {
        return std::holds_alternative<xpressnet::InterfaceAddress>(reply) || is_refusal(reply);
    }
    // Other requests end with the first valid reply that is no broadcast, whatever its type.
    return true;
}

// Refusals for a passing reason: the interface's buffer or timing, a busy
// command station, a message lost between interface and command station.
bool is_retryable(const XpressNetReply& reply) {
    if (const auto* e = std::get_if<xpressnet::InterfaceError>(&reply)) {
        // Other codes, like NotSupported, are final: the request ends at the first such reply,
        // without another attempt.
        return e->code == 5 || e->code == 6 || e->code == 8 || e->code == 10;
    }
    return std::holds_alternative<xpressnet::StationBusy>(reply) ||
           std::holds_alternative<xpressnet::TransferError>(reply);
}

// Bits count from 0 within the group. With group byte 0b00101, On for bit 1 gives 0b00111, Off for
// bit 2 gives 0b00001 and Toggle for bit 0 gives 0b00100.
std::uint8_t apply_function(std::uint8_t group_byte, std::uint8_t bit, FunctionValue value) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    switch (value) {
        case FunctionValue::On: return static_cast<std::uint8_t>(group_byte | mask);
        case FunctionValue::Off: return static_cast<std::uint8_t>(group_byte & ~mask);
        case FunctionValue::Toggle: return static_cast<std::uint8_t>(group_byte ^ mask);
    }
    return group_byte;
}

std::optional<LenzOrder> take_order(LenzStation& station) {
    return station.with_queues([](LenzQueues& q) -> std::optional<LenzOrder> {
        // Periodic orders wait as long as a priority order is queued. With both queues empty this
        // picks the periodic one, and the next line returns none.
        auto& queue = q.priority.empty() ? q.periodic : q.priority;
        if (queue.empty()) return std::nullopt;
        LenzOrder order = std::move(queue.front());
        queue.pop_front();
        return order;
    });
}

// Sends an event only for inputs whose bit differs from the last report of the same module half.
// The first report of a half has nothing to compare with, so all four of its inputs are sent.
void report_feedback(LenzStation& station, LenzLinkState& link, const xpressnet::Feedback& feedback) {
    if (!station.events) return;
    for (const auto& [a, d] : feedback.pairs) {
        // 0xFF is no module; other types are accessory decoders.
        if (a == 0xFF || (d & 0x60) != 0x40) continue;
        // Addresses count from 0 on the wire and modules from 1, so address 4 is module 5.
        const auto module = static_cast<std::uint8_t>(a + 1);
        // For d = 0x5A the type bits match, 0x10 marks the upper half and the low four bits are
        // 1010, so inputs 6 and 8 are on and 5 and 7 are off.
        const bool upper = (d & 0x10) != 0;
        const std::uint8_t first_input = upper ? 5 : 1;
        const std::uint8_t bits = d & 0x0F;
        std::optional<std::uint8_t> previous;
        if (auto it = link.feedback.find({module, upper}); it != link.feedback.end()) {
            previous = it->second;
            it->second = bits;
        } else {
            link.feedback.emplace(std::pair{module, upper}, bits);
        }
        for (std::uint8_t i = 0; i < 4; ++i) {
            const bool state = (bits >> i) & 1;
            // With 1000 stored and 1010 arriving, only i = 1 differs; in the upper half that sends
            // input 6 as on.
            if (previous && ((*previous >> i) & 1) == state) continue;
            const auto input = static_cast<std::uint8_t>(first_input + i);
            station.log->debug("log.lenz.rs_sensor",
                               {{"module", std::to_string(module)},
                                {"input", std::to_string(input)},
                                {"state", state ? "true" : "false"}},
                               kLenzLogSource);
            (void)station.events->send(SensorEvent{state, SensorEventSource::Hardware, 3, module, input});
        }
    }
}

// Applies what a message says whether it was asked for or not. It neither reads nor ends the
// request in flight; lenz_handle_record does that afterwards.
void react(LenzStation& station, LenzLinkState& link, const XpressNetReply& reply) {
    std::visit(Overloaded{
                   [&](const xpressnet::TrackPower& p) { lenz_power_change(station, p.state); },
                   [&](const xpressnet::ServiceMode&) { lenz_power_change(station, TrackPowerState::Off); },
                   [&](const xpressnet::StationStatus& s) {
                       // Bit 0 emergency off, bit 3 service mode, bit 1 emergency stop.
                       const TrackPowerState power = (s.status & 0x09) != 0   ? TrackPowerState::Off
                                                     : (s.status & 0x02) != 0 ? TrackPowerState::EmergencyStop
                                                                              : TrackPowerState::On;
                       // The order of the tests matters: status 0x03 has both the off and the stop
                       // bit and is reported as Off, 0x02 alone as EmergencyStop, 0x00 as On.
                       lenz_power_change(station, power);
                   },
                   [&](const xpressnet::Feedback& f) { report_feedback(station, link, f); },
                   [&](const xpressnet::TakenOver& t) {
                       // Another device drives it now: its functions may have
                       // changed, so the next function order reads them again.
                       const auto address = static_cast<std::uint16_t>((t.address_high & 0x3F) * 256 + t.address_low);
                       // The top two bits of the high byte are masked off: 0xC3 and 0x0A give 3 *
                       // 256 + 10 = 778. Without the erase, the next group command would be built
                       // from old bits and would reset what the other device switched.
                       for (std::uint8_t group = 0; group < 5; ++group) link.function_groups.erase({address, group});
                   },
                   [&](const xpressnet::InterfaceAddress& a) {
                       // The address the interface reports is stored even when it differs from the
                       // configured one; the branches below only choose the log line.
                       station.set_interface_address(a.address);
                       const std::string address = std::to_string(a.address);
                       if (!station.xpressnet_address) {
                           station.log->info("log.lenz.interface_address_read", with_port(station, {{"address", address}}),
                                             kLenzLogSource);
                       } else if (*station.xpressnet_address == a.address) {
                           station.log->info("log.lenz.interface_address_set", with_port(station, {{"address", address}}),
                                             kLenzLogSource);
                       } else {
                           station.log->warning("log.lenz.interface_address_refused",
                                                with_port(station, {{"address", address},
                                                                    {"wanted", std::to_string(*station.xpressnet_address)}}),
                                                kLenzLogSource);
                       }
                   },
                   [](const auto&) {},
               },
               reply);
}

// The request in flight gives up once its time is over. Judged only after
// what came in was read: a reply that arrived while this thread was held up
// is the request's answer, not a timeout.
void expire_in_flight(LenzStation& station, LenzLinkState& link) {
    // A request sent 199 ms ago still waits; at 200 ms it is given up. A timeout is not retried,
    // unlike a passing refusal.
    if (!link.in_flight || station.clock.monotonic_now() - link.in_flight->sent_at < kLenzRequestTimeout) return;
    InFlightRequest timed_out = std::move(*link.in_flight);
    link.in_flight.reset();
    // The null reply still matters for state reads: it fills missing function groups with 0, so
    // the function order queued behind the read can go out.
    lenz_complete_request(station, link, timed_out.expectation, nullptr);
}

// The sending step of a pass: once no request is in flight and the pause
// after a refusal has passed, the next order goes out.
void send_next(LenzStation& station, LenzLinkState& link) {
    Instant now = station.clock.monotonic_now();
    if (link.in_flight) return;
    // The pause holds back every order, not just the refused one, and is cleared once it has
    // passed.
    if (link.next_send_not_before) {
        if (now < *link.next_send_not_before) return;
        link.next_send_not_before.reset();
    }
    // Goes round again only after an order that wrote nothing: an unsupported function, or one
    // that first needs its group read. Each path that calls lenz_send returns, which keeps one
    // request in flight.
    while (link.transport) {
        std::optional<LenzOrder> order = take_order(station);
        if (!order) return;
        if (auto* send = std::get_if<Send>(&*order)) {
            lenz_send(station, link, std::move(send->message), std::move(send->expectation), 1);
            return;
        }
        if (auto* resend = std::get_if<Resend>(&*order)) {
            lenz_send(station, link, std::move(resend->message), std::move(resend->expectation), resend->attempt);
            return;
        }
        const SetFunction f = std::get<SetFunction>(*order);
        const auto place = function_place(f.index);
        if (!place) {
            station.log->warning("log.lenz.function_unsupported",
                                 {{"address", std::to_string(f.address)}, {"index", std::to_string(f.index)}},
                                 kLenzLogSource);
            continue;
        }
        const auto cached = link.function_groups.find({f.address, place->group});
        if (cached != link.function_groups.end()) {
            // The cache changes before the command is confirmed, so orders that follow each other
            // build on one another: from 0, On for bit 0 sends 1, then On for bit 1 sends 3.
            cached->second = apply_function(cached->second, place->bit, f.value);
            // ExpectNothing still takes the in-flight slot, so the next order waits for a reply or
            // the timeout.
            lenz_send(station, link, function_group_command(f.address, place->group, cached->second),
                      ExpectNothing{}, 1);
            return;
        }
        // The group command sets all of the group's functions: read the
        // others first, then come back to this order.
        station.with_queues([&](LenzQueues& q) {
            // Pushed in reverse: the read ends up in front of the function order and is taken in
            // the next round of this loop. The order comes up again after the read has ended and
            // then finds its group in the cache, because lenz_complete_request fills it even
            // without a usable reply.
            q.priority.push_front(f);
            q.priority.push_front(function_state_read(f.address, place->group));
        });
    }
}

void go_online(LenzStation& station) {
    station.log->info("log.lenz.online", with_port(station), kLenzLogSource);
    station.with_queues([&](LenzQueues& q) {
        // Goes ahead of everything else in the periodic queue, though waiting priority orders
        // still go first.
        q.periodic.push_front(Send{interface_address_instruction(station.xpressnet_address), ExpectInterfaceAddress{}});
        // Leaves only the lambda: without an event sender nobody would use the feedback, so the
        // 256 requests are not queued.
        if (!station.events) return;
        // Every feedback input once, so the layout starts from the real state.
        for (std::uint8_t a = 0; a < kFeedbackAddresses; ++a) {
            q.periodic.push_back(Send{feedback_request(a, FeedbackHalf::Lower), ExpectFeedback{}});
            q.periodic.push_back(Send{feedback_request(a, FeedbackHalf::Upper), ExpectFeedback{}});
        }
    });
}

void go_offline(LenzStation& station, LenzLinkState& link) {
    // Must be chosen before the link is reset below, since it tells the cases apart by the link's
    // counters: an opened port with no bytes, bytes but no complete message, or a link that did
    // work before.
    const char* key = !link.port_opened                ? "log.lenz.offline"
                      : link.bytes_received == 0       ? "log.lenz.no_answer"
                      : link.messages_received == 0    ? "log.lenz.unreadable"
                                                       : "log.lenz.offline";
    station.log->warning(key, with_port(station), kLenzLogSource);
    // Also destroys the transport, which closes the port; the worker opens it again at its next
    // period. Function groups and feedback are forgotten too, so a new connection reads the real
    // states instead of trusting old ones.
    link = LenzLinkState{};
    station.with_queues([](LenzQueues& q) {
        // Orders from before the loss must not go out late, when the connection comes back.
        q.priority.clear();
        q.periodic.clear();
    });
    (void)station.exchange_track_power(std::nullopt);
    station.set_interface_address(std::nullopt);
}

}  // namespace

void lenz_send(LenzStation& station, LenzLinkState& link, Message message, ReplyExpectation expectation,
               std::uint8_t attempt) {
    if (!link.transport) return;
    // Only the written frame carries the lead bytes. The bare message is kept in the in-flight
    // request, so a resend can be framed again from it.
    const auto frame = lenz_outgoing_frame(message);
    auto written = link.transport->write_all(frame);
    if (written) written = link.transport->flush();
    if (!written) {
        station.log->error("log.lenz.send_failed", with_port(station, {{"error", written.error()}}), kLenzLogSource);
        // Nothing becomes in flight after a failed write. The worker loop tests the transport
        // again before it reads, and opens a new one at a later period.
        link.transport.reset();
        return;
    }
    station.log->debug("log.lenz.sent", {{"message", byte_list(message)}}, kLenzLogSource);
    // The clock is read after write and flush, so time spent writing does not count towards the
    // request timeout.
    link.in_flight = InFlightRequest{std::move(message), station.clock.monotonic_now(), std::move(expectation),
                                     attempt};
}

// Settles what a request leaves behind. A missing reply and a refusal are treated alike: state
// reads fall back to 0 for unknown groups, and the address instruction logs a warning.
void lenz_complete_request(LenzStation& station, LenzLinkState& link, const ReplyExpectation& expectation,
                           const XpressNetReply* reply) {
    if (const auto* e = std::get_if<ExpectLocoInfo>(&expectation)) {
        const auto* info = reply ? std::get_if<xpressnet::LocoInfo>(reply) : nullptr;
        if (info) {
            link.function_groups[{e->address, 0}] = info->functions_a & 0x1F;
            // One byte holds two groups: functions_b = 0x95 stores 5 for group 1 and 9 for group
            // 2.
            link.function_groups[{e->address, 1}] = info->functions_b & 0x0F;
            link.function_groups[{e->address, 2}] = static_cast<std::uint8_t>(info->functions_b >> 4);
        } else {
            // Unknown states count as off, so the waiting order still goes out.
            for (std::uint8_t group = 0; group <= 2; ++group) link.function_groups.try_emplace({e->address, group}, 0);
        }
    } else if (const auto* e = std::get_if<ExpectFunctionStatus>(&expectation)) {
        const auto* status = reply ? std::get_if<xpressnet::FunctionStatus>(reply) : nullptr;
        if (status) {
            link.function_groups[{e->address, 3}] = status->f13_f20;
            link.function_groups[{e->address, 4}] = status->f21_f28;
        } else {
            // try_emplace keeps a byte that is already cached and writes 0 only where the group is
            // missing.
            for (std::uint8_t group = 3; group <= 4; ++group) link.function_groups.try_emplace({e->address, group}, 0);
        }
    } else if (std::holds_alternative<ExpectInterfaceAddress>(expectation)) {
        if (!reply || !std::holds_alternative<xpressnet::InterfaceAddress>(*reply)) {
            station.log->warning("log.lenz.interface_address_unknown", with_port(station), kLenzLogSource);
        }
    }
}

// Repeated reports of the same state stay silent. After go_offline the stored state is empty, so
// the first report of a new connection differs from it and is handled as a change, even when the
// power is on.
void lenz_power_change(LenzStation& station, TrackPowerState power) {
    const auto previous = station.exchange_track_power(power);
    if (previous == power) return;
    switch (power) {
        case TrackPowerState::On: station.log->info("log.lenz.power_on", with_port(station), kLenzLogSource); break;
        case TrackPowerState::Off:
            station.log->warning("log.lenz.power_off", with_port(station), kLenzLogSource);
            break;
        case TrackPowerState::EmergencyStop:
            station.log->warning("log.lenz.emergency_stop", with_port(station), kLenzLogSource);
            break;
        case TrackPowerState::ShortCircuit: break;  // reported as Off by the command station
    }
}

void lenz_handle_record(LenzStation& station, LenzLinkState& link, const LenzRecord& record) {
    // Counted before parsing: a message that turns out invalid still marks the station as heard
    // from, and keeps go_offline from calling the line unreadable.
    ++link.messages_received;
    station.mark_received();
    const XpressNetReply reply = parse_xpressnet_reply(record.message());
    // An invalid message changes no state and leaves the request in flight waiting for its answer
    // or timeout.
    if (std::holds_alternative<xpressnet::Invalid>(reply)) return;
    react(station, link, reply);

    // Broadcasts have already been applied by react but are never taken as the answer to a
    // request.
    if (record.broadcast || !link.in_flight || !ends_request(link.in_flight->expectation, reply)) return;
    InFlightRequest request = std::move(*link.in_flight);
    link.in_flight.reset();
    // With three attempts at most, refusals of attempts 1 and 2 are queued again as 2 and 3; a
    // refusal of attempt 3 falls through and ends the request.
    if (is_retryable(reply) && request.attempt < kLenzMaxAttempts) {
        link.next_send_not_before = station.clock.monotonic_now() + kLenzRetryPause;
        station.with_queues([&](LenzQueues& q) {
            // The front of the priority queue keeps the order intact: a refused state read must go
            // out again before the function order that waits for it.
            q.priority.push_front(Resend{static_cast<std::uint8_t>(request.attempt + 1), std::move(request.message),
                                         request.expectation});
        });
        return;
    }
    if (const auto* e = std::get_if<xpressnet::InterfaceError>(&reply)) {
        station.log->warning("log.lenz.interface_error",
                             {{"code", std::to_string(e->code)}, {"message", byte_list(request.message)}},
                             kLenzLogSource);
    }
    lenz_complete_request(station, link, request.expectation, &reply);
}

void lenz_process_bytes(LenzStation& station, LenzLinkState& link, std::span<const std::uint8_t> bytes) {
    station.log->debug("log.lenz.received", {{"bytes", byte_list(bytes)}}, kLenzLogSource);
    link.bytes_received += bytes.size();
    // Appended, not replaced, because a read can end in the middle of a message.
    link.receive_buffer.insert(link.receive_buffer.end(), bytes.begin(), bytes.end());
    for (const LenzRecord& record : lenz_extract_messages(link.receive_buffer)) {
        lenz_handle_record(station, link, record);
    }
}

void lenz_worker(const std::shared_ptr<LenzStation>& station_ptr, std::stop_token stop) {
    LenzStation& station = *station_ptr;
    if (stop.stop_requested()) return;
    LenzLinkState link;
    // Already due, so the first pass tries to open the port at once.
    Instant next_period = station.clock.monotonic_now();
    ConnectionStatus last_status = ConnectionStatus::Connecting;
    // Keeps a port that fails with the same text every period from filling the log: only a new
    // text is logged. A successful open clears it, so the same error is reported again after a
    // later loss.
    std::optional<std::string> last_open_error;
    std::array<std::uint8_t, kLenzReadSize> buffer{};

    for (;;) {
        const Instant now = station.clock.monotonic_now();
        if (now >= next_period) {
            // Counted from now and not from the missed time, so a delayed thread does not run
            // several periods in a row to catch up.
            next_period = now + station.timing.period;
            if (!link.transport) {
                auto opened = station.open_transport();
                if (opened) {
                    link.transport = std::move(*opened);
                    link.port_opened = true;
                    last_open_error.reset();
                } else if (last_open_error != opened.error()) {
                    station.log->warning("log.lenz.open_failed", with_port(station, {{"error", opened.error()}}),
                                         kLenzLogSource);
                    last_open_error = opened.error();
                }
            }
            station.with_queues([](LenzQueues& q) {
                // At most one status request waits in the queue. Without this check they would
                // pile up while the port is closed or a long run of feedback requests is being
                // worked off.
                LenzOrder status = Send{status_request(), ExpectStatus{}};
                for (const LenzOrder& waiting : q.periodic) {
                    if (waiting == status) return;
                }
                q.periodic.push_back(std::move(status));
            });
        }

        if (link.transport) send_next(station, link);

        // Tested again because a failed write in send_next may have closed the port.
        if (link.transport) {
            auto read = link.transport->read(buffer);
            if (read && *read > 0) lenz_process_bytes(station, link, std::span(buffer.data(), *read));
            if (!read && read.error().kind == ReadError::Kind::Failed) {
                // The port is gone (unplugged): open it again next period;
                // the status follows from the answers that stop coming.
                link.transport.reset();
                // Dropped without lenz_complete_request, so no zeros enter the function cache for
                // a read that was cut off by the lost port.
                link.in_flight.reset();
                station.clock.sleep_for(kIdleSleep, stop);
            } else {
                expire_in_flight(station, link);
                if (read && *read == 0) station.clock.sleep_for(kIdleSleep, stop);
            }
        } else {
            station.clock.sleep_for(kIdleSleep, stop);
        }

        const ConnectionStatus status = station.status();
        // Acts on the change only, so the start-up requests are queued once per connection and the
        // link is reset once per loss.
        if (status != last_status) {
            if (status == ConnectionStatus::Online) go_online(station);
            if (status == ConnectionStatus::Offline) go_offline(station, link);
            last_status = status;
        }

        if (stop.stop_requested()) return;  // the link goes, closing the port
    }
}

}  // namespace ferrovanta::lenz
