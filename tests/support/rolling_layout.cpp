/*
 * Builds one fixed scene in the constructor and writes it to disk in save(). The steps run from
 * pieces to joints, blocks, sensors, locomotives and trains, because later ones take ids that
 * earlier ones returned.
 */
#include "support/rolling_layout.h"

#include <utility>

namespace ferrovanta::testing {

RollingLayout::RollingLayout() {
    west = l.straight(220);
    middle = l.straight(220);
    turnout = l.turnout();
    east = l.straight(220);
    siding = l.straight(220);
    l.chain({west, middle, turnout, east});
    // End 2 is the diverging end; chain() has already used ends 0 and 1 for middle and east.
    l.join(l.end(turnout, 2), l.end(siding, 0));
    west_block = l.block("West", l.end(west, 0), l.end(west, 1));
    middle_block = l.block("Middle", l.end(middle, 0), l.end(middle, 1));
    east_block = l.block("", l.end(east, 0), l.end(east, 1));
    const TrackID tracks[3] = {west, middle, east};
    const BlockID blocks[3] = {west_block, middle_block, east_block};
    for (int i = 0; i < 3; ++i) {
        // Track i owns sensors 2i (near its start) and 2i + 1 (near its far end), so middle, i =
        // 1, has sensors 2 and 3.
        sensors[2 * i] = l.sensor(l.at(tracks[i], 5), l.at(tracks[i], 15), blocks[i]);
        sensors[2 * i + 1] = l.sensor(l.at(tracks[i], 205), l.at(tracks[i], 215), blocks[i]);
    }

    loco0 = l.locomotive(80);
    loco1 = l.locomotive(60);
    loco2 = l.locomotive(60);
    loco3 = l.locomotive(70);
    train0 = l.train({LocomotiveVehicle{loco0}}, l.at(west, 200));
    train1 = l.train({LocomotiveVehicle{loco1}, LocomotiveVehicle{loco2}, SmallLayout::wagon(50)}, l.at(east, 200));
    train2 = l.train({LocomotiveVehicle{loco3}}, l.at(west, 0));
    // train() needs a head position, so the train is placed on west first and its status
    // overwritten afterwards.
    l.train_record(train2).status = TrainStatus::off_network();
    // train() leaves the blocks alone, so the reservation and occupation that match the two
    // standing trains are written here.
    for (auto [block, train] : {std::pair{west_block, train0}, std::pair{east_block, train1}}) {
        l.infra().blocks.get(block)->reserved_by = train;
        l.infra().blocks.get(block)->occupied = true;
    }
}

std::filesystem::path RollingLayout::save(const std::filesystem::path& dir, const char* name,
                                          InteractionMode mode) {
    const std::filesystem::path file = dir / name;
    l.project().interaction_mode = mode;
    l.save(file);
    return file;
}

}  // namespace ferrovanta::testing
