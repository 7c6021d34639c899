// The train views of e2e/fixtures/locos-layout.fvx, shaped like the back
// end's replies, for the browser tests until get_all_trains reads them there.

const PATH = 6165713667257446;
const at = (track_id: number, abscissa: number) => ({ track_id, path_id: PATH, abscissa });
const placed = (track: number, abscissa: number, length_mm: number) => ({ position: at(track, abscissa), forward_direction: true, length_mm });
const wagon = (color: string) => ({ type: 'Wagon', representation: { type: 'Default', color }, length_mm: 60, triggers_sensors: true });

/** The train views of the fixture, shaped like the back end's. */
export const TRAIN_VIEWS = [
  {
    id: 0,
    name: 'Goods',
    composition: [{ type: 'Locomotive', id: 0, reversed: false }, wagon('#1d4ed8'), wagon('#ca8a04')],
    length_mm: 240,
    vehicles: [placed(4, 40, 120), placed(3, 54.2, 60), placed(2, 98.4, 60)],
    front: at(4, 100),
    status: 'Stopped',
    overhangs_block: false,
    position_lost: false,
    cruise_speed: null,
  },
  {
    id: 1,
    name: '',
    composition: [{ type: 'Locomotive', id: 1, reversed: false }],
    length_mm: 110,
    vehicles: [placed(1, 75, 110)],
    front: at(2, 25.8),
    status: 'Stopped',
    overhangs_block: false,
    position_lost: false,
    cruise_speed: null,
  },
  {
    id: 2,
    name: '',
    composition: [{ type: 'Locomotive', id: 2, reversed: false }],
    length_mm: 80,
    vehicles: [],
    front: at(1, 10),
    status: 'OffNetwork',
    overhangs_block: false,
    position_lost: false,
    cruise_speed: null,
  },
];
