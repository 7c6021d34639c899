/*
 * Runs the station's connection on one thread: each pass connects if needed, polls the status,
 * reads once, checks the connection's health and reports a changed status. Incoming bytes go
 * through the line reader to handle, which sends locomotive lists, S88 module lists and refusals
 * to their own methods and gives the rest to the S88 state reader. Callers write through the
 * shared socket under the connection lock, while the worker reads without a lock from its own
 * duplicate handle. Either side can lose the connection; supervise then brings both handles and
 * the shared state back in step.
 */
#include "stations/ecos/ecos_worker.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "stations/ecos/ecos_protocol.h"

namespace ferrovanta::ecos {

namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// The station answers a set(...) with this code when it has taken the object
// from us, typically for a handheld.
constexpr std::uint32_t kNoControl = 25;
constexpr std::uint8_t kS88Bus = 2;
// Used when a module's port count is missing or unreadable, or not yet known when its state
// arrives.
constexpr std::uint8_t kDefaultS88Ports = 16;
// A state word has 32 bits, one for each port.
constexpr std::uint8_t kMaxS88Ports = 32;

const EcosOption* find_option(const EcosRow& row, std::string_view name) {
    for (const EcosOption& option : row.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// The pointer leads into the row and is valid only as long as the row is. An option without
// arguments gives null, just like a missing one.
const std::string* first_arg(const EcosRow& row, std::string_view name) {
    const EcosOption* option = find_option(row, name);
    return option && !option->args.empty() ? &option->args.front() : nullptr;
}

bool is_s88_object(std::uint32_t id) { return id >= kFirstS88Object && id <= kLastS88Object; }
// Modules count from 1: kFirstS88Object is module 1, the next object module 2. Check is_s88_object
// first, as other ids would wrap or be cut to eight bits.
std::uint8_t s88_module(std::uint32_t id) { return static_cast<std::uint8_t>(id - (kFirstS88Object - 1)); }

// Keeps references to the station state, which must outlive it. Fields from reader_ onward belong
// to the worker's thread and need no lock.
class Worker {
public:
    Worker(EcosState& station, std::stop_token stop)
        : s_(station),
          c_(station.connection),
          stop_(std::move(stop)),
          read_timeout_(std::min(station.timing.period, milliseconds(100))) {}

    // A lost connection only closes read_, so the next pass connects again. The status is reported
    // before the stop check, so the last change is still logged.
    void run() {
        if (stop_.stop_requested()) return;
        connected_at_ = next_poll_ = now();
        for (;;) {
            const bool connected = read_.is_open() || connect();
            if (connected) {
                keep_alive();
                read();
                supervise();
            }
            report_status();
            if (stop_.stop_requested()) {
                read_.close();
                return;
            }
        }
    }

private:
    TimePoint now() const { return s_.clock.monotonic_now(); }

    // Returns true only if all opening requests were written. A failed write resets the shared
    // connection and thereby closes its socket, which is why the socket is tested after the loop.
    // The old reader content goes first, or half a message from the previous connection would run
    // into the new one.
    bool connect() {
        reader_.reset();
        bool made = false;
        auto stream = connect_tcp(s_.host, s_.port, s_.timing.timeout, read_timeout_, stop_);
        if (stream) {
            auto reading = stream->duplicate();
            std::lock_guard lock(s_.connection_mutex);
            // A station stopped meanwhile has released what it held; a new
            // connection would only talk to the station behind its back.
            if (reading && !stop_.stop_requested()) {
                ecos_reset_connection(c_);
                c_.socket = std::move(*stream);
                for (const std::string& line :
                     {ecos_request_view(kLocomotiveManager), ecos_query_locomotives(), ecos_query_s88_modules(),
                      ecos_get_status()}) {
                    ecos_send_line(c_, line);
                }
                s_.log->debug("log.ecos.connected", endpoint(), kEcosLogSource);
                made = c_.socket.is_open();
                if (made) read_ = std::move(*reading);
            }
        }
        connected_at_ = now();
        next_poll_ = connected_at_ + s_.timing.period;
        // Without this pause a station that refuses at once would be retried in a tight loop; a
        // stop request cuts the wait short.
        if (!made) (void)s_.clock.sleep_for(read_timeout_, stop_);
        return made;
    }

    void keep_alive() {
        const TimePoint t = now();
        if (t < next_poll_) return;
        // Counted from now rather than from the missed time, so a late pass sends one request and
        // not a burst to catch up.
        next_poll_ = t + s_.timing.period;
        std::lock_guard lock(s_.connection_mutex);
        ecos_send_line(c_, ecos_get_status());
    }

    // Closing read_ is enough here: supervise runs next in the same pass and resets the shared
    // connection.
    void read() {
        const auto got = read_.read_some(buffer_.data(), buffer_.size());
        if (got.status == TcpStream::ReadStatus::Closed) {
            read_.close();
            return;
        }
        if (got.status == TcpStream::ReadStatus::TimedOut) return;
        for (EcosReadResult& result : reader_.feed(std::string_view(buffer_.data(), got.size))) {
            if (result) {
                handle(*result);
            } else {
                s_.log->debug("log.ecos.ignored", {{"what", result.error()}}, kEcosLogSource);
            }
        }
        // A message that never ends is no station we can talk to.
        if (reader_.overflowed()) read_.close();
    }

    // Every check only closes read_; the last line then does the reset for all of them, and for a
    // close made in read.
    void supervise() {
        const TimePoint t = now();
        const auto last = s_.last_received();
        // The last message may belong to an earlier connection. Heard at 100 s and reconnected at
        // 200 s, the silence at 201 s is 1 s and not 101 s.
        const TimePoint heard = last ? std::max(*last, connected_at_) : connected_at_;
        if (read_.is_open() && t - heard >= s_.timing.timeout) read_.close();
        std::lock_guard lock(s_.connection_mutex);
        if (read_.is_open() && t - connected_at_ >= s_.timing.timeout && !c_.locomotives) read_.close();
        // A failed write on a caller's thread closes the shared socket, and the worker learns of
        // it here.
        if (read_.is_open() && !c_.socket.is_open()) read_.close();
        if (!read_.is_open()) ecos_reset_connection(c_);
    }

    // Acts on changes only. Going offline empties the queue, so orders from before the outage are
    // not replayed when a later connection delivers its list. Counting and clearing share one
    // lock, so the logged number matches what was dropped.
    void report_status() {
        const ConnectionStatus status = s_.status();
        if (status == last_status_) return;
        last_status_ = status;
        if (status == ConnectionStatus::Offline) {
            s_.log->warning("log.ecos.offline", endpoint(), kEcosLogSource);
            std::size_t dropped;
            {
                std::lock_guard lock(s_.order_mutex);
                dropped = s_.pending_orders.size();
                s_.pending_orders.clear();
            }
            if (dropped > 0) {
                s_.log->warning("log.ecos.orders_dropped", {{"count", std::to_string(dropped)}}, kEcosLogSource);
            }
        } else if (status == ConnectionStatus::Online) {
            s_.log->info("log.ecos.online", endpoint(), kEcosLogSource);
        }
    }

    LogParams endpoint() const { return {{"host", s_.host}, {"port", std::to_string(s_.port)}}; }

    // ------------------------------------------------------------ messages

    void handle(const EcosMessage& message) {
        s_.mark_received();
        const auto* reply = std::get_if<EcosReply>(&message.header);
        std::optional<EcosCommand> command;
        if (reply) {
            if (auto parsed = parse_ecos_command(reply->command)) command = std::move(*parsed);
        }
        if (message.code != 0) {
            refused(message, reply, command);
            return;
        }
        // The locomotive manager reports a change without the new list, so the list is asked for
        // again and its reply replaces the stored one.
        if (const auto* event = std::get_if<EcosEvent>(&message.header);
            event && event->object_id == kLocomotiveManager) {
            std::lock_guard lock(s_.connection_mutex);
            ecos_send_line(c_, ecos_query_locomotives());
            return;
        }
        if (command && command->name == "queryObjects" && command->object_id == kLocomotiveManager) {
            store_locomotives(message);
        } else if (command && command->name == "queryObjects" && command->object_id == kS88Manager) {
            watch_s88_modules(message);
        } else {
            // Status replies and other messages end up here too; rows that are not S88 objects are
            // skipped there.
            read_s88_states(message);
        }
    }

    void refused(const EcosMessage& message, const EcosReply* reply, const std::optional<EcosCommand>& command) {
        const auto* event = std::get_if<EcosEvent>(&message.header);
        s_.log->warning("log.ecos.command_failed",
                        {{"command", reply ? reply->command : "event " + std::to_string(event->object_id)},
                         {"code", std::to_string(message.code)},
                         {"text", message.text}},
                        kEcosLogSource);
        if (!command) return;
        const auto has_option = [&](std::string_view name) {
            return std::any_of(command->options.begin(), command->options.end(),
                               [&](const EcosOption& o) { return o.name == name; });
        };
        const std::uint32_t id = command->object_id;
        // Control was not granted, so the id must leave the set, or later orders would take it as
        // held and not ask again.
        if (command->name == "request" && has_option("control")) {
            std::lock_guard lock(s_.connection_mutex);
            c_.controlled.erase(id);
        } else if (command->name == "set" && message.code == kNoControl) {
            // Someone took the locomotive: the next order asks for it back
            // and sets its direction and functions afresh.
            std::lock_guard lock(s_.connection_mutex);
            if (c_.controlled.erase(id) > 0) {
                c_.directions.erase(id);
                std::erase_if(c_.functions, [&](const auto& entry) { return entry.first.first == id; });
            }
        }
    }

    void store_locomotives(const EcosMessage& message) {
        std::map<std::uint16_t, EcosLocomotive> list = read_ecos_locomotive_list(message);
        s_.log->info("log.ecos.loco_list", {{"count", std::to_string(list.size())}}, kEcosLogSource);

        std::lock_guard lock(s_.connection_mutex);
        // The connection may have been reset since this message was read; storing its list would
        // make a closed connection look ready for orders.
        if (!c_.socket.is_open()) return;
        // A listed address may be warned about again should it vanish from a later list.
        for (const auto& entry : list) c_.missing_warned.erase(entry.first);
        // Must come before the replay: while the list is unset, ecos_process_order would put each
        // order back in the queue.
        c_.locomotives = std::move(list);
        std::deque<EcosOrder> waiting;
        {
            std::lock_guard orders(s_.order_mutex);
            // The swap frees the order lock before the replay, in which a failed write can reset
            // the connection and send the remaining orders back to the queue. The connection lock
            // stays held, so a new order cannot overtake the waiting ones.
            waiting.swap(s_.pending_orders);
        }
        for (const EcosOrder& order : waiting) ecos_process_order(s_, c_, order);
    }

    void watch_s88_modules(const EcosMessage& message) {
        std::lock_guard lock(s_.connection_mutex);
        for (const EcosRow& row : message.rows) {
            if (!is_s88_object(row.object_id)) continue;
            std::uint32_t ports = kDefaultS88Ports;
            if (const std::string* arg = first_arg(row, "ports")) ports = parse_ecos_number(*arg).value_or(ports);
            // The limit applies before the cast: 300 ports become 32, where a bare cast would give
            // 44.
            c_.s88_ports[s88_module(row.object_id)] = static_cast<std::uint8_t>(std::min<std::uint32_t>(ports, kMaxS88Ports));
            // The view is requested before the state, so a change between the two still arrives as
            // an event.
            ecos_send_line(c_, ecos_request_view(row.object_id));
            ecos_send_line(c_, ecos_get_state(row.object_id));
        }
        s_.log->info("log.ecos.s88_modules", {{"count", std::to_string(c_.s88_ports.size())}}, kEcosLogSource);
    }

    void read_s88_states(const EcosMessage& message) {
        for (const EcosRow& row : message.rows) {
            if (!is_s88_object(row.object_id)) continue;
            const std::string* arg = first_arg(row, "state");
            const auto word = arg ? parse_ecos_number(*arg) : std::nullopt;
            if (!word) continue;
            const std::uint8_t module = s88_module(row.object_id);

            std::lock_guard lock(s_.connection_mutex);
            if (!c_.socket.is_open()) continue;
            const auto known_ports = c_.s88_ports.find(module);
            const std::uint8_t ports = known_ports != c_.s88_ports.end() ? known_ports->second : kDefaultS88Ports;
            // Stays empty for a module's first word on this connection, and then every port is
            // reported, clear ones included.
            std::optional<std::uint32_t> before;
            if (const auto stored = c_.s88_states.find(module); stored != c_.s88_states.end()) before = stored->second;
            c_.s88_states[module] = *word;
            if (!s_.events) continue;
            // Port 1 is the lowest bit. From 5 (binary 101) to 6 (binary 110), port 1 goes clear,
            // port 2 is set, and port 3 stays set and sends nothing.
            for (std::uint8_t port = 1; port <= ports; ++port) {
                const unsigned shift = (port - 1u) % 32u;
                const bool bit = (*word >> shift) & 1u;
                if (before && (((*before >> shift) & 1u) != 0) == bit) continue;
                s_.log->debug("log.ecos.sensor",
                              {{"module", std::to_string(module)},
                               {"port", std::to_string(port)},
                               {"state", bit ? "true" : "false"}},
                              kEcosLogSource);
                (void)s_.events->send(SensorEvent{bit, SensorEventSource::Hardware, kS88Bus, module, port});
            }
        }
    }

    EcosState& s_;
    EcosConnection& c_;  // behind s_.connection_mutex
    std::stop_token stop_;
    const milliseconds read_timeout_;
    EcosLineReader reader_;
    TcpStream read_;
    std::array<char, 4096> buffer_{};
    TimePoint connected_at_{};
    TimePoint next_poll_{};
    ConnectionStatus last_status_ = ConnectionStatus::Connecting;
};

}  // namespace

std::map<std::uint16_t, EcosLocomotive> read_ecos_locomotive_list(const EcosMessage& message) {
    std::map<std::uint16_t, EcosLocomotive> list;
    for (const EcosRow& row : message.rows) {
        const std::string* addr = first_arg(row, "addr");
        if (!addr) continue;
        const auto address = parse_ecos_number(*addr);
        // Without the range check, 65539 would be cut to address 3 and could replace a real
        // locomotive.
        if (!address || *address > 0xFFFF) continue;
        const std::string* protocol = first_arg(row, "protocol");
        list.insert_or_assign(static_cast<std::uint16_t>(*address),
                              EcosLocomotive{protocol ? *protocol : "", row.object_id});
    }
    return list;
}

void ecos_worker(EcosState& station, std::stop_token stop) { Worker(station, std::move(stop)).run(); }

}  // namespace ferrovanta::ecos
