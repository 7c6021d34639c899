#include "execution/auto_speeds.h"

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

AutoSpeeds compute_auto_speeds(const Project&) { return {}; }

}  // namespace ferrovanta
