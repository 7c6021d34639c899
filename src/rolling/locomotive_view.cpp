#include "rolling/locomotive_view.h"

namespace ferrovanta {

std::optional<LocomotiveView> locomotive_view_by_id(const LocomotiveManager&, const TrainManager&,
                                                    const Infrastructure&, std::uint32_t) {
    return std::nullopt;
}

void write_locomotive_view_json(JsonWriter& w, const LocomotiveView& view) {
    w.begin_object();
    write_locomotive_fields(w, view.locomotive);
    w.field_f64("speed", view.speed);
    w.field_f64("target_speed", view.target_speed);
    w.field_f64("acceleration", view.acceleration);
    w.key("position");
    json_write(w, view.position);
    w.field_bool("forward_direction", view.forward_direction);
    w.key("status");
    json_write(w, view.status);
    w.field_bool("reversed_in_train", view.reversed_in_train);
    w.field_bool("position_lost", view.position_lost);
    w.field_f64("grade_factor", view.grade_factor);
    w.end_object();
}

}  // namespace ferrovanta
