// The large layout's counts as the mirror holds them: 5,000 pieces of which 400
// are turnouts, 200 blocks, 400 sensors, 50 trains with one locomotive each.

import { projectStore } from '../../src/stores/projectStore';

export const LARGE_LAYOUT = { tracks: 5000, turnoutEvery: 12, blocks: 200, sensors: 400, trains: 50 } as const;

const PLAIN_DEFINITION = 1;
const TURNOUT_DEFINITION = 2;

export function fillLargeLayout(): { turnouts: number } {
  const { tracks: trackCount, turnoutEvery, blocks: blockCount, sensors: sensorCount, trains: trainCount } = LARGE_LAYOUT;
  const blocks: Record<string, unknown> = {};
  for (let id = 0; id < blockCount; id += 1) {
    blocks[id] = { id, name: `Block ${id + 1}`, occupied: id % 7 === 0, reserved_by: id % 5 === 0 ? id % trainCount : null };
  }
  const sensors: Record<string, unknown> = {};
  for (let id = 0; id < sensorCount; id += 1) sensors[id] = { id, block_id: Math.floor(id / 2), state: id % 3 === 0 };
  const tracks: Record<string, unknown> = {};
  let turnouts = 0;
  for (let id = 0; id < trackCount; id += 1) {
    const turnout = id % turnoutEvery === turnoutEvery - 1 && turnouts < 400;
    if (turnout) turnouts += 1;
    tracks[id] = {
      id,
      vendor: 'Fleischmann',
      reference: turnout ? '22249' : '22206',
      definition: turnout ? TURNOUT_DEFINITION : PLAIN_DEFINITION,
      active_path_id: id % 2,
    };
  }
  const trains: Record<string, unknown> = {};
  const locomotives: Record<string, unknown> = {};
  for (let id = 0; id < trainCount; id += 1) {
    locomotives[id] = { id, name: `Loco ${id}` };
    trains[id] = {
      id,
      name: `Train ${id}`,
      composition: [{ type: 'Locomotive', id, reversed: false }, { type: 'Wagon', length_mm: 100 }],
      length_mm: 300,
      status: 'Stopped',
      overhangs_block: false,
    };
  }
  projectStore.applyUpdates([
    { path: 'infra.blocks.entities', value: blocks },
    { path: 'infra.sensors.entities', value: sensors },
    { path: 'infra.tracks.entities', value: tracks },
    {
      path: 'infra.definitions',
      value: {
        [PLAIN_DEFINITION]: { id: PLAIN_DEFINITION, track_type: 'Straight', label: 'Straight 200 mm', reference: '22206' },
        [TURNOUT_DEFINITION]: { id: TURNOUT_DEFINITION, track_type: 'Turnout', label: 'Turnout Left 24°', reference: '22249' },
      },
    },
    { path: 'trains.entities', value: trains },
    { path: 'locomotives.entities', value: locomotives },
  ]);
  return { turnouts };
}
