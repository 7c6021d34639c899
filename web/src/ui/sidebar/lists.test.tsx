// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { projectStore } from '../../stores/projectStore';

// Which cards render: every card goes through Card with its record's id.
const cardRenders: string[] = [];
vi.mock('./Card', async (importOriginal) => {
  const original = await importOriginal<typeof import('./Card')>();
  return {
    ...original,
    Card: (props: Parameters<typeof original.Card>[0]) => {
      cardRenders.push(`${props.type}-${props.id}`);
      return original.Card(props);
    },
  };
});

const { SensorList, BlockList, TrainList, TurnoutList } = await import('./lists');

function sensors(count: number) {
  const entities: Record<string, unknown> = {};
  for (let id = 0; id < count; id += 1) entities[String(id)] = { id, block_id: id % 2 === 0 ? 0 : null, state: false };
  return entities;
}

beforeEach(() => {
  projectStore.applyUpdates([
    { path: 'infra.sensors.entities', value: sensors(5) },
    { path: 'infra.blocks.entities', value: { '0': { id: 0, name: 'Platform', occupied: false } } },
  ]);
});

afterEach(() => {
  cleanup();
  cardRenders.length = 0;
});

describe('side-bar cards', () => {
  it('a push for one sensor renders that card only', () => {
    const commits: string[] = [];
    render(
      <Profiler id="sensors" onRender={(id, phase) => commits.push(`${id}:${phase}`)}>
        <SensorList />
      </Profiler>,
    );
    expect(cardRenders).toHaveLength(5);
    cardRenders.length = 0;
    commits.length = 0;
    act(() => projectStore.applyUpdate('infra.sensors.entities.3', { id: 3, block_id: null, state: true }));
    expect(cardRenders).toEqual(['sensor-3']);
    expect(commits).toEqual(['sensors:update']);
    expect(screen.getByTestId('sensor-badge-3').getAttribute('data-state')).toBe('occupied');
  });

  it("a locomotive's speed change renders no train card; its renaming renders its train's card only", () => {
    const train = (id: number, loco: number) => ({ id, name: `T${id}`, composition: [{ type: 'Locomotive', id: loco, reversed: false }], length_mm: 200, status: 'Stopped' });
    projectStore.applyUpdates([
      { path: 'locomotives.entities', value: { '1': { id: 1, name: 'Crocodile', speed: 0 }, '2': { id: 2, name: 'Mallard', speed: 0 } } },
      { path: 'trains.entities', value: { '1': train(1, 1), '2': train(2, 2) } },
    ]);
    render(<TrainList />);
    cardRenders.length = 0;
    act(() => projectStore.applyUpdate('locomotives.entities.1', { id: 1, name: 'Crocodile', speed: 80 }));
    expect(cardRenders).toEqual([]);
    act(() => projectStore.applyUpdate('locomotives.entities.2', { id: 2, name: 'Flying Scotsman', speed: 0 }));
    expect(cardRenders).toEqual(['train-2']);
    expect(screen.getByTestId('train-card-2').textContent).toContain('Flying Scotsman');
  });

  it('renaming a block renders the sensors that show it, not the others', () => {
    render(
      <>
        <SensorList />
        <BlockList />
      </>,
    );
    cardRenders.length = 0;
    act(() => projectStore.applyUpdate('infra.blocks.entities.0', { id: 0, name: 'Yard', occupied: false }));
    expect(cardRenders.sort()).toEqual(['block-0', 'sensor-0', 'sensor-2', 'sensor-4']);
    expect(screen.getByTestId('sensor-card-2').textContent).toContain('Yard');
  });

  it('a sensor that goes from a long list leaves the other cards in place, in order', () => {
    projectStore.applyUpdate('infra.sensors.entities', sensors(100));
    render(<SensorList />);
    expect(cardRenders).toHaveLength(100);
    cardRenders.length = 0;
    act(() => projectStore.applyUpdate('infra.sensors.entities.10', null));
    // Only the few cards that change places between runs draw again.
    expect(cardRenders.length).toBeLessThanOrEqual(3);
    const shown = screen.getAllByTestId(/^sensor-card-/).map((card) => Number(card.dataset.testid!.slice('sensor-card-'.length)));
    expect(shown).toEqual([...Array(100).keys()].filter((id) => id !== 10));
  });

  it("a push of a turnout's heights renders no card; switching it renders its card, as a fresh list shows it", () => {
    const turnout = (id: number, active: number, altitude = 0) => ({ id, definition: 7, active_path_id: active, port_altitudes: { '1': altitude } });
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { '7': { id: 7, track_type: 'Turnout', label: 'Left turnout', reference: 'L1', paths: [10, 11], ports: [] } } },
      { path: 'infra.tracks.entities', value: { '1': turnout(1, 10), '2': turnout(2, 10) } },
    ]);
    const commits: string[] = [];
    render(
      <Profiler id="turnouts" onRender={(id, phase) => commits.push(`${id}:${phase}`)}>
        <TurnoutList />
      </Profiler>,
    );
    cardRenders.length = 0;
    commits.length = 0;
    // Not even scheduled: no commit at all.
    act(() => projectStore.applyUpdate('infra.tracks.entities.1', turnout(1, 10, 7)));
    expect(cardRenders).toEqual([]);
    expect(commits).toEqual([]);
    act(() => projectStore.applyUpdate('infra.tracks.entities.1', turnout(1, 11, 7)));
    expect(cardRenders).toEqual(['track-1']);
    const kept = screen.getByTestId('turnout-card-1').outerHTML;
    cleanup();
    render(<TurnoutList />);
    expect(screen.getByTestId('turnout-card-1').outerHTML).toBe(kept);
  });
});
