// @vitest-environment jsdom
// The side bar on the large layout (200 blocks, 400 sensors, its turnouts,
// 50 trains), every section expanded: the first render, and one sensor push
// (yardsticks: 300 ms of script for the first render, 2 ms and one card for a push).

import { act, cleanup, render } from '@testing-library/react';
import { afterAll, bench, describe } from 'vitest';
import { projectStore } from '../src/stores/projectStore';
import { SECTION_IDS } from '../src/stores/sidebarItems';
import { useSidebarStore } from '../src/stores/sidebarStore';
import { Sidebar } from '../src/ui/sidebar/Sidebar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const BLOCKS = 200;
const SENSORS = 400;
const TURNOUTS = 300;
const TRAINS = 50;

function largeLayout() {
  const blocks: Record<string, unknown> = {};
  for (let id = 0; id < BLOCKS; id += 1) {
    blocks[id] = { id, name: `Block ${id}`, occupied: id % 7 === 0, reserved_by: id % 5 === 0 ? id % TRAINS : null };
  }
  const sensors: Record<string, unknown> = {};
  for (let id = 0; id < SENSORS; id += 1) sensors[id] = { id, block_id: id % BLOCKS, state: id % 3 === 0 };
  const tracks: Record<string, unknown> = {};
  for (let id = 0; id < TURNOUTS; id += 1) {
    tracks[id] = { id, vendor: 'Fleischmann', reference: '22249', definition: 1, active_path_id: id % 2 };
  }
  const trains: Record<string, unknown> = {};
  const locomotives: Record<string, unknown> = {};
  for (let id = 0; id < TRAINS; id += 1) {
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
    { path: 'infra.definitions', value: { '1': { id: 1, track_type: 'Turnout', label: 'Turnout Left 24°', reference: '22249' } } },
    { path: 'trains.entities', value: trains },
    { path: 'locomotives.entities', value: locomotives },
  ]);
  useSidebarStore.setState({ items: SECTION_IDS.map((id) => ({ id, isExpanded: true })), collapsed: false });
}

largeLayout();

describe('side bar, large layout', () => {
  afterAll(cleanup);

  bench(
    'first render, every section expanded',
    () => {
      const view = render(<Sidebar />);
      view.unmount();
    },
    { time: 2000, iterations: 5 },
  );

  let mounted = false;
  let state = false;
  bench(
    'one sensor push',
    () => {
      state = !state;
      act(() => projectStore.applyUpdate('infra.sensors.entities.17', { id: 17, block_id: 17, state }));
    },
    {
      time: 1000,
      setup: () => {
        if (!mounted) render(<Sidebar />);
        mounted = true;
      },
    },
  );
});
