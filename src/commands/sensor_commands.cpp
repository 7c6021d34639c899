/*
 * Answers the page's sensor reads and applies its sensor edits, with JSON text as the reply. A
 * read copies what it needs out of the project under the lock and writes the JSON from that copy.
 * An edit records its undo step, changes the sensor table, rebuilds the index derived from it,
 * tells the listener and marks the project dirty, in that order and under one hold of the lock.
 * The toggle takes another way: it works out a raw level and sends it as an event, leaving the
 * sensor record alone.
 */
#include "commands/sensor_commands.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "json/writer.h"
#include "logger/logger.h"
#include "network/blocks.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "stations/sensor_event.h"

namespace ferrovanta {

namespace {

struct SensorIdArgs {
    std::uint32_t id = 0;
};

struct UpdateSensorArgs {
    std::uint32_t id = 0;
    SensorArgs sensor;
};

// An empty optional means the index has no entry for the sensor, which is not the same as an entry
// with an empty list.
std::optional<std::vector<PathSegment>> spans_of(const Infrastructure& infra, SensorID id) {
    auto it = infra.derived.sensor_spans.find(id);
    if (it == infra.derived.sensor_spans.end()) return std::nullopt;
    return it->second;
}

// Reads the spans from the derived index, so the edits call it after rebuild_sensor_index; called
// earlier it would report the stretches from before the edit. An id that is not in the table
// reports nothing.
void report_sensor(Project& project, SensorID id) {
    if (const Sensor* sensor = project.infra.sensors.get(id))
        project.listener->sensor_updated(*sensor, spans_of(project.infra, id));
}

// Shared by create and update, so a new settable field has to be copied here to reach both. The
// sensor's state is left out on purpose of the list: only levels change it.
void assign(Sensor& sensor, const SensorArgs& args) {
    sensor.address = args.address;
    sensor.is_inverted = args.is_inverted;
    sensor.from = args.from;
    sensor.to = args.to;
    sensor.block_id = args.block_id;
}

// Hands the project to `read` unlocked: the callback has to take the lock itself through
// shared.with, and can so let go of it before writing the reply.
template <class F>
Result<std::string> read_project(CommandContext& ctx, F read) {
    auto shared = ctx.state<SharedProject>(kProjectState);
    if (!shared) return Err(shared.error());
    return read(**shared);
}

// The bodies fail with plain text, which is quoted here to become a JSON string. A successful edit
// has no value to give and answers null.
Result<std::string> sensor_edit_reply(const Result<void>& done) {
    if (!done) return Err(json_string(done.error()));
    return std::string("null");
}

}  // namespace

// A specialisation must stand in the template's own namespace and before its first use, hence its
// place between the unnamed namespace and the handlers that parse SensorIdArgs.
template <>
struct JsonDescription<SensorIdArgs> {
    static constexpr auto record = json_record("sensor id", json_field("id", &SensorIdArgs::id));
};

Result<SensorID> create_sensor_body(Project& project, const SensorArgs& args) {
    push_undo_snapshot(project, "history.add_sensor");
    Sensor sensor;
    assign(sensor, args);
    // When the table refuses the sensor its error goes straight back: the index, the listener and
    // the dirty mark are not touched.
    auto id = project.infra.sensors.add_entity(std::move(sensor));
    if (!id) return id;
    rebuild_sensor_index(project.infra, *project.log);
    report_sensor(project, *id);
    project.dirty = true;
    return id;
}

Result<void> update_sensor_body(Project& project, SensorID id, const SensorArgs& args) {
    push_undo_snapshot(project, "history.update_sensor");
    Sensor* sensor = project.infra.sensors.get(id);
    if (!sensor) return Err(std::string("Sensor not found"));
    // The state stays as it was, even when the inversion changes: the next
    // level decides it with the new inversion.
    assign(*sensor, args);
    // The ends and the address may both have changed, so the index has to follow before the sensor
    // is reported.
    rebuild_sensor_index(project.infra, *project.log);
    report_sensor(project, id);
    project.dirty = true;
    return {};
}

Result<void> delete_sensor_body(Project& project, SensorID id) {
    push_undo_snapshot(project, "history.delete_sensor");
    // The removal doubles as the look-up: a false result means the id was unknown, and the index
    // and the page are left as they are.
    if (!project.infra.sensors.remove_entity(id)) return Err(std::string("Sensor not found"));
    rebuild_sensor_index(project.infra, *project.log);
    project.listener->sensor_removed(id);
    project.dirty = true;
    return {};
}

// Works on the address alone: the event carries no sensor id. With nothing in the project changed
// here, there is no undo step and no dirty mark.
Result<void> toggle_sensor_body(Project& project, SharedEventTx& events, SensorID id) {
    const Sensor* sensor = project.infra.sensors.get(id);
    if (!sensor) return Err(std::string("Sensor not found"));
    const SensorAddress address = sensor->address;
    // The state is the raw level with the inversion applied, so comparing the two gives back the
    // present raw level, and the negation gives the other one. With state true and inversion true
    // the present raw level is false, so true is sent, which the inversion turns into state false.
    const bool raw = !(sensor->state != sensor->is_inverted);
    const SensorEvent event{raw, SensorEventSource::Simulated, static_cast<std::uint8_t>(address.bus), address.first,
                            address.second};
    if (!events.send(event)) {
        project.log->error("log.backend.sim_sensor_failed", {{"error", "sending on a closed channel"}}, "Backend");
        return Err(std::string("Failed to send simulated sensor event"));
    }
    project.log->info("log.backend.sim_sensor_toggled", {{"address", sensor_address_text(address)}}, "Backend");
    return {};
}

// Handlers made by with_managed receive their arguments already parsed; the others fetch the state
// and the arguments from the context and pass a failure on unchanged.
void register_sensor_commands(CommandDispatcher& dispatcher) {
    // ---- reads: copied under the lock, written after it
    (void)dispatcher.add("get_sensors", [](CommandContext& ctx) {
        return read_project(ctx, [](SharedProject& shared) -> Result<std::string> {
            const auto ids = shared.with([](Project& p) { return p.infra.sensors.sorted_ids(); });
            std::string out;
            JsonWriter w(out);
            w.begin_array();
            for (SensorID id : ids) w.u64(id.value);
            w.end_array();
            return out;
        });
    });
    (void)dispatcher.add("get_all_sensors", [](CommandContext& ctx) {
        return read_project(ctx, [](SharedProject& shared) -> Result<std::string> {
            const auto sensors = shared.with([](Project& p) {
                std::vector<Sensor> copy;
                copy.reserve(p.infra.sensors.size());
                // sorted() hands out pointers into the project, so the sensors are copied by
                // value; a pointer kept here would be read after the lock is gone.
                for (const auto& [id, sensor] : p.infra.sensors.sorted()) copy.push_back(*sensor);
                return copy;
            });
            std::string out;
            JsonWriter w(out);
            w.begin_array();
            for (const Sensor& s : sensors) json_write(w, s);
            w.end_array();
            return out;
        });
    });
    (void)dispatcher.add("get_sensor", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                      SensorIdArgs args) -> Result<std::string> {
        // An unknown id is no error for this command: the empty optional becomes the reply null.
        const auto sensor = shared.with([&](Project& p) -> std::optional<Sensor> {
            const Sensor* s = p.infra.sensors.get(SensorID(args.id));
            return s ? std::optional<Sensor>(*s) : std::nullopt;
        });
        return sensor ? to_json(*sensor) : std::string("null");
    }));
    (void)dispatcher.add("get_all_sensor_segments", [](CommandContext& ctx) {
        return read_project(ctx, [](SharedProject& shared) -> Result<std::string> {
            const auto spans = shared.with([](Project& p) {
                // The ordered map fixes the order of the keys in the reply, ascending by number,
                // whatever order the derived table is walked in.
                std::map<std::uint32_t, std::vector<PathSegment>> sorted;
                for (const auto& [id, list] : p.infra.derived.sensor_spans) sorted.emplace(id.value, list);
                return sorted;
            });
            std::string out;
            JsonWriter w(out);
            w.begin_object();
            for (const auto& [id, list] : spans) {
                w.id_key(id);
                w.begin_array();
                for (const PathSegment& segment : list) json_write(w, segment);
                w.end_array();
            }
            w.end_object();
            return out;
        });
    });
    (void)dispatcher.add("get_all_track_to_block", [](CommandContext& ctx) {
        return read_project(ctx, [](SharedProject& shared) -> Result<std::string> {
            const auto table = shared.with([](Project& p) {
                std::map<std::uint32_t, std::uint32_t> sorted;
                for (const auto& [track, block] : p.infra.derived.track_to_block) sorted.emplace(track.value, block.value);
                return sorted;
            });
            std::string out;
            JsonWriter w(out);
            w.begin_object();
            // Track 12 in block 3 is written as the value 3 under the key for 12.
            for (const auto& [track, block] : table) {
                w.id_key(track);
                w.u64(block);
            }
            w.end_object();
            return out;
        });
    });

    // ---- edits
    (void)dispatcher.add("create_sensor", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                         SensorArgs args) -> Result<std::string> {
        auto id = shared.with([&](Project& p) { return create_sensor_body(p, args); });
        if (!id) return Err(json_string(id.error()));
        return std::to_string(id->value);
    }));
    (void)dispatcher.add("update_sensor", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        // The id travels beside the sensor's fields and SensorArgs does not describe it, so it is
        // read by name and the rest is parsed from the same arguments.
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        auto args = ctx.args<SensorArgs>();
        if (!args) return Err(args.error());
        return sensor_edit_reply(
            (*shared)->with([&](Project& p) { return update_sensor_body(p, SensorID(*id), *args); }));
    });
    (void)dispatcher.add("delete_sensor", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                         SensorIdArgs args) -> Result<std::string> {
        return sensor_edit_reply(shared.with([&](Project& p) { return delete_sensor_body(p, SensorID(args.id)); }));
    }));
    (void)dispatcher.add("toggle_sensor", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.state<SharedProject>(kProjectState);
        if (!shared) return Err(shared.error());
        auto events = ctx.state<SharedEventTx>(kEventTxState);
        if (!events) return Err(events.error());
        auto id = ctx.arg<std::uint32_t>("id");
        if (!id) return Err(id.error());
        // The state is read and the level sent under one hold of the lock, so no edit can come in
        // between.
        return sensor_edit_reply(
            (*shared)->with([&](Project& p) { return toggle_sensor_body(p, **events, SensorID(*id)); }));
    });
}

}  // namespace ferrovanta
