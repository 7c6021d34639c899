/*
 * Writes and reads the stored part of a network and pushes its speed limits to the page. Run-time
 * members such as `derived` and `routes` take no part in either direction, so they have to be
 * rebuilt after a load. The two read functions differ only in their input, JSON text or an already
 * parsed value.
 */
#include "infra/infrastructure.h"

#include "infra/record_json.h"

namespace ferrovanta {

void write_infrastructure(JsonWriter& w, const Infrastructure& infra) {
    w.begin_object();
    w.key("tracks");
    json_write(w, infra.tracks);
    w.key("connectivities");
    json_write(w, infra.connectivities);
    w.key("blocks");
    json_write(w, infra.blocks);
    w.key("sensors");
    json_write(w, infra.sensors);
    w.key("actuators");
    json_write(w, infra.actuators);
    // With no limit set the key is left out; the reader accepts that because "speed_limits" is
    // Defaulted in its table.
    if (!infra.speed_limits.empty()) {
        w.key("speed_limits");
        json_write(w, infra.speed_limits);
    }
    // The counter alone does not count: an emptied collection starts again at 0.
    if (!infra.levels.empty()) {
        w.key("levels");
        json_write(w, infra.levels);
    }
    w.end_object();
}

void json_write(JsonWriter& w, const Infrastructure& infra) { write_infrastructure(w, infra); }

JsonResult<void> json_read(JsonIn& in, Infrastructure& infra) {
    // Positions here are the indexes of the switch below, from 0 for tracks to 6 for levels. As
    // every entry is Defaulted, an object without members is accepted too.
    static constexpr JsonField kFields[] = {
        {"tracks", JsonFieldKind::Defaulted},      {"connectivities", JsonFieldKind::Defaulted},
        {"blocks", JsonFieldKind::Defaulted},      {"sensors", JsonFieldKind::Defaulted},
        {"actuators", JsonFieldKind::Defaulted},   {"speed_limits", JsonFieldKind::Defaulted},
        {"levels", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct Infrastructure", kFields};
    // Read into fresh members so that a failure keeps nothing half-read.
    EntityManager<TrackID, TrackInstance> tracks;
    EntityManager<std::uint32_t, Connectivity> connectivities;
    EntityManager<BlockID, Block> blocks;
    EntityManager<SensorID, Sensor> sensors;
    EntityManager<ActuatorID, Actuator> actuators;
    SpeedLimits speed_limits;
    EntityManager<std::uint32_t, Level> levels;
    auto r = in.read_record(kSpec, [&](JsonIn& in, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return in.read(tracks);
            case 1: return in.read(connectivities);
            case 2: return in.read(blocks);
            case 3: return in.read(sensors);
            case 4: return in.read(actuators);
            case 5: return in.read(speed_limits);
            default: return in.read(levels);
        }
    });
    // Leaves before `infra` is touched: if the blocks fail after the tracks were read, the old
    // tracks stay in place.
    if (!r) return r;
    // Reached only once the whole record has been read. The catalogue, derived data, routes and
    // the two report lists keep what they held, so until a rebuild they may still describe the
    // former network.
    infra.tracks = std::move(tracks);
    infra.connectivities = std::move(connectivities);
    infra.blocks = std::move(blocks);
    infra.sensors = std::move(sensors);
    infra.actuators = std::move(actuators);
    infra.speed_limits = std::move(speed_limits);
    infra.levels = std::move(levels);
    return {};
}

Result<Infrastructure> read_infrastructure_str(std::string_view text) { return from_json_text<Infrastructure>(text); }

Result<Infrastructure> read_infrastructure_value(const JsonValue& value) {
    return from_json_value<Infrastructure>(value);
}

// Sends the record even when it holds no limit, unlike the writer above, which then drops the key.
void emit_speed_limits(const Infrastructure& infra, EventListener& listener) {
    // The description leaves out empty maps, which is exactly the pushed form.
    listener.emit_update("infra.speedLimits", to_value(infra.speed_limits));
}

}  // namespace ferrovanta
