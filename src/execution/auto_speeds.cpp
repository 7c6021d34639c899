/*
 * Works out the speed each train runs at on an automatic travel and writes it as JSON. The train's
 * own speed, or else the project's, is lowered first by its locomotives and then by the limit held
 * in the project's supervisor, and the cause is replaced at each lowering. The cruise is taken
 * between those two stages, so it leaves the limit out. Nothing here changes the project.
 */
#include "execution/auto_speeds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "project/project.h"

namespace ferrovanta {

void json_write(JsonWriter& w, const LimitSource& source) {
    w.begin_object();
    w.field_string("type", speed_limit_source_name(source.kind));
    w.field_u64("id", source.id);
    w.end_object();
}

void json_write(JsonWriter& w, const AutoSpeedCause& cause) {
    w.begin_object();
    switch (cause.kind) {
        case AutoSpeedCause::Kind::Project: w.field_string("type", "Project"); break;
        case AutoSpeedCause::Kind::Train: w.field_string("type", "Train"); break;
        case AutoSpeedCause::Kind::Locomotive:
            w.field_string("type", "Locomotive");
            w.field_u64("id", cause.locomotive.value);
            break;
        case AutoSpeedCause::Kind::Limit:
            w.field_string("type", "Limit");
            w.key("source");
            json_write(w, cause.source);
            w.field_bool("ahead", cause.ahead);
            break;
    }
    w.end_object();
}

void json_write(JsonWriter& w, const AutoSpeed& speed) {
    w.begin_object();
    w.field_f64("speed", speed.speed_mms);
    w.key("cause");
    json_write(w, speed.cause);
    w.field_f64("cruise", speed.cruise_mms);
    w.end_object();
}

double default_auto_speed(Scale scale) {
    // 60 km/h at scale, in model mm/s: 60 / (3.6 × the scale's denominator / 1000).
    switch (scale) {
        // HO is 1:87, so 3.6 × 0.087 = 0.3132 and the result is about 191.57 mm/s; N (1:160) and Z
        // (1:220) follow the same way.
        case Scale::HO: return 60.0 / 0.3132;
        case Scale::N: return 60.0 / 0.576;
        case Scale::Z: return 60.0 / 0.792;
    }
    return 60.0 / 0.3132;
}

AutoSpeed auto_speed_of_train(const Project& project, const Train& train) {
    AutoSpeed out;
    if (train.cruise_speed) {
        out.speed_mms = *train.cruise_speed;
        out.cause.kind = AutoSpeedCause::Kind::Train;
    } else {
        out.speed_mms = project.metadata.auto_speed.value_or(default_auto_speed(project.metadata.scale));
        out.cause.kind = AutoSpeedCause::Kind::Project;
    }
    for (const auto& [loco_id, reversed] : composition_locomotives(train.composition)) {
        const Locomotive* loco = project.locomotives.get(LocomotiveID(loco_id));
        // An id that the project no longer knows caps nothing.
        if (!loco) continue;
        double top = loco->max_speed;
        if (!loco->calibration_table.empty()) {
            // The largest calibrated speed; NaN entries are passed over, and
            // a table of nothing else caps nothing.
            top = std::numeric_limits<double>::quiet_NaN();
            // std::fmax returns the other operand when one is NaN, so the starting NaN gives way
            // to the first real entry. If none comes, top stays NaN and the comparison below is
            // false.
            for (const CalibrationEntry& e : loco->calibration_table) top = std::fmax(top, e.mm_s);
        }
        // Strictly: a tie keeps the earlier cause.
        if (out.speed_mms > top) {
            out.speed_mms = top;
            out.cause = AutoSpeedCause{AutoSpeedCause::Kind::Locomotive, LocomotiveID(loco_id), {}, false};
        }
    }
    // Must stand between the two caps. With a project speed of 200, a locomotive top of 150 and a
    // limit of 80, cruise is 150 and speed 80 with cause Limit; a limit of 150 would leave the
    // cause at Locomotive.
    out.cruise_mms = out.speed_mms;
    const auto& limits = project.supervisor.speed_limit_causes;
    if (auto limit = limits.find(train.id); limit != limits.end() && out.speed_mms > limit->second.limit) {
        out.speed_mms = limit->second.limit;
        out.cause = AutoSpeedCause{AutoSpeedCause::Kind::Limit, {},
                                   LimitSource{limit->second.source, limit->second.source_id}, limit->second.ahead};
    }
    return out;
}

AutoSpeeds compute_auto_speeds(const Project& project) {
    AutoSpeeds out;
    for (const auto& [id, train] : project.trains) out.emplace(id, auto_speed_of_train(project, train));
    return out;
}

}  // namespace ferrovanta
