import { describe, expect, it } from 'vitest';
import { initialEditState, type EditFlow, type EditState } from '../stores/editStore';
import { applyPaths } from '../stores/paths';
import { initialMirror, type MirrorState } from '../stores/projectStore';
import { panelRoute, panelRouteMemo, panelVisible, trackHeader } from './panelRoute';

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key);

function mirror(): MirrorState {
  const state = initialMirror();
  state.locomotives.entities = { '3': { id: 3, name: 'Crocodile', address: 12 }, '4': { id: 4, name: '' } };
  state.trains.entities = {
    '1': { id: 1, name: '', composition: [{ type: 'Locomotive', id: 3 }, { type: 'Wagon' }, { type: 'Locomotive', id: 4 }] },
  };
  state.infra.tracks.entities = {
    '5': { id: 5, vendor: 'Fleischmann', reference: '22249', definition: 100 },
    '6': { id: 6, vendor: 'Fleischmann', reference: '22251', definition: 100 },
    '7': { id: 7, vendor: 'Fleischmann', reference: '22203', definition: 101 },
  };
  state.infra.definitions = {
    '100': { id: 100, track_type: 'Turnout' } as never,
    '101': { id: 101, track_type: 'Fixed' } as never,
  };
  state.infra.actuators.entities = {
    '1': { id: 1, track_id: 5, address: 3 },
    '2': { id: 2, track_id: 5, address: 0 },
    '3': { id: 3, track_id: 6, address: 3 },
    '4': { id: 4, track_id: 6, address: 9 },
  };
  state.infra.blocks.entities = { '2': { id: 2, name: 'Platform' } };
  state.infra.sensors.entities = { '8': { id: 8, address: { type: 'S88', module: 1, port: 2 } } };
  return state;
}

function edit(changes: Partial<EditState>): EditState {
  return { ...initialEditState(), ...changes };
}

const creation = (mode: string): EditFlow => ({ kind: 'creation', mode }) as EditFlow;

describe('properties panel routing', () => {
  const cases: { name: string; edit: Partial<EditState>; expected: [string, string, string] | null }[] = [
    { name: 'nothing selected', edit: {}, expected: null },
    { name: 'creating a locomotive', edit: { flow: { kind: 'locomotiveCreation', placement: null } }, expected: ['locomotive', 'locomotive.new_title', 'common.creation'] },
    { name: 'a named locomotive', edit: { selection: { type: 'locomotive', id: 3 } }, expected: ['locomotive', 'Crocodile', 'locomotive.subtitle{"address":12}'] },
    { name: 'an unnamed locomotive without address', edit: { selection: { type: 'locomotive', id: 4 } }, expected: ['locomotive', 'locomotive.default_name{"id":4}', 'locomotive.label'] },
    { name: 'an unnamed train', edit: { selection: { type: 'train', id: 1 } }, expected: ['train', 'train.title_default{"id":1}', 'train.label · train.summary_locos{"count":2}'] },
    { name: 'a turnout with addresses 3 and 0', edit: { selection: { type: 'track', id: 5 } }, expected: ['track', 'track.turnout_title{"id":5}', 'Fleischmann 22249 · track.no_address'] },
    { name: 'a turnout with addresses 3 and 9', edit: { selection: { type: 'track', id: 6 } }, expected: ['track', 'track.turnout_title{"id":6} · track.title_address{"addresses":"3, 9"}', 'Fleischmann 22251'] },
    { name: 'one selected track without a selection', edit: { selectedTrackIds: [7] }, expected: ['track', 'track.title{"id":7}', 'Fleischmann 22203'] },
    { name: 'several tracks', edit: { selectedTrackIds: [5, 7] }, expected: ['tracks', 'tracks_selection.title', 'tracks_selection.count{"count":2}'] },
    { name: 'a block', edit: { selection: { type: 'block', id: 2 } }, expected: ['block', 'Platform', 'sidebar.blocks'] },
    { name: 'redefining a block', edit: { flow: { kind: 'blockCreation', redefining: 2, start: null, boundaries: null } }, expected: ['block', 'Platform', 'block.redefining'] },
    { name: 'a sensor: its short address', edit: { selection: { type: 'sensor', id: 8 } }, expected: ['sensor', 'sensor.title{"id":8}', 'S88 1.2'] },
    { name: 'picking a new sensor', edit: { flow: { kind: 'sensorCreation', redefining: null, start: null, boundaries: null } }, expected: ['sensor', 'sensor.create_sensor_title', 'common.creation'] },
    {
      name: 'a new sensor with its coverage',
      edit: { flow: { kind: 'sensorCreation', redefining: null, start: null, boundaries: { from: { track_id: 1, path_id: 1, abscissa: 0 }, to: { track_id: 1, path_id: 1, abscissa: 5 } } } },
      expected: ['sensor', 'sensor.new_sensor', 'common.creation'],
    },
    {
      name: 'a sensor with new limits',
      edit: { flow: { kind: 'sensorEdit', sensorId: 8, boundaries: { from: { track_id: 1, path_id: 1, abscissa: 0 }, to: { track_id: 1, path_id: 1, abscissa: 5 } } } },
      expected: ['sensor', 'sensor.title{"id":8}', 'sensor.new_coverage'],
    },
    { name: 'creating a travel outside Edit', edit: { appMode: 'Auto', flow: { kind: 'travelRequestCreation', picking: null } as EditFlow }, expected: ['travel', 'travel.new_title', 'travel.subtitle'] },
    { name: 'project settings in Manual', edit: { appMode: 'Manual', flow: creation('project'), projectMetadata: { name: '' } as never }, expected: ['project', 'project.settings', 'project.subtitle'] },
    { name: 'tracks selected outside Edit show nothing', edit: { appMode: 'Manual', selectedTrackIds: [5, 7] }, expected: null },
    { name: 'several scenery objects', edit: { selectedSceneryIds: [1, 2, 3] }, expected: ['scenery', 'scenery.title_many', 'scenery.subtitle_many{"count":3}'] },
  ];

  it.each(cases)('$name', ({ edit: changes, expected }) => {
    const route = panelRoute(edit(changes), mirror(), t);
    expect(route && [route.editor, route.title, route.subtitle]).toEqual(expected);
  });

  it('shows outside Edit mode only for a selection, a travel or the settings', () => {
    expect(panelVisible(edit({ appMode: 'Manual', selection: { type: 'train', id: 1 } }))).toBe(true);
    expect(panelVisible(edit({ appMode: 'Manual', flow: creation('locomotive') }))).toBe(false);
    expect(panelVisible(edit({ appMode: 'Edit', flow: creation('locomotive') }))).toBe(true);
  });

  it('a turnout without actuators misses its address', () => {
    expect(trackHeader({ id: 8, vendor: 'Peco', reference: 'SL-E' } as never, { track_type: 'Turnout' }, [], t).subtitle).toBe('Peco SL-E · track.no_address');
  });
});

describe('the kept panel route', () => {
  it('is worked out again only for another edit state, mirror or translation, and its text is the route as JSON', () => {
    const routeOf = panelRouteMemo();
    let asked = 0;
    const counted = (key: string, params?: Record<string, unknown>) => {
      asked += 1;
      return t(key, params);
    };
    const tracks = edit({ appMode: 'Edit', selectedTrackIds: [5, 6] });
    const states = mirror();
    const first = routeOf(tracks, states, counted);
    expect(first.route).toEqual(panelRoute(tracks, states, t));
    expect(first.text).toBe(JSON.stringify(first.route));
    const once = asked;
    expect(routeOf(tracks, states, counted)).toBe(first);
    expect(asked).toBe(once);

    const steps: [EditState, MirrorState, typeof t][] = [
      [edit({ appMode: 'Edit', selectedTrackIds: [5, 6, 7] }), states, counted],
      [tracks, mirror(), counted],
      [tracks, states, (key) => `other ${key}`],
      [edit({ appMode: 'Edit' }), states, counted],
    ];
    for (const [e, m, translate] of steps) {
      const kept = routeOf(e, m, translate);
      expect(kept.route).toEqual(panelRoute(e, m, translate));
      expect(kept.text).toBe(JSON.stringify(kept.route));
    }
  });

  it('of a selected track stands through pushes that change nothing it shows, and follows those that do', () => {
    const routeOf = panelRouteMemo();
    let asked = 0;
    const counted = (key: string, params?: Record<string, unknown>) => {
      asked += 1;
      return t(key, params);
    };
    const selected = edit({ appMode: 'Edit', selectedTrackIds: [5] });
    let states = mirror();
    const first = routeOf(selected, states, counted);
    // Pushed as the back end pushes: copied on write, along the path alone.
    const track = (id: number, changes: Record<string, unknown>) => ({ ...(states.infra.tracks.entities[String(id)] as object), ...changes });
    const steps: [string, string, () => unknown, 'kept' | 'again'][] = [
      ['another track raised', 'infra.tracks.entities.6', () => track(6, { altitude: 7 }), 'kept'],
      ['the selected track raised', 'infra.tracks.entities.5', () => track(5, { altitude: 7 }), 'kept'],
      ['its reference', 'infra.tracks.entities.5', () => track(5, { reference: '22250' }), 'again'],
      ['its definition', 'infra.tracks.entities.5', () => track(5, { definition: 101 }), 'again'],
      ['an address of a motor', 'infra.actuators.entities.2', () => ({ id: 2, track_id: 5, address: 4 }), 'again'],
      ['the catalogue', 'infra.definitions.101', () => ({ id: 101, track_type: 'Turnout' }), 'again'],
      ['the selected track gone', 'infra.tracks.entities.5', () => null, 'again'],
    ];
    let before = first;
    for (const [name, path, value, expected] of steps) {
      states = applyPaths(states, [{ path, value: value() }]);
      const was = asked;
      const kept = routeOf(selected, states, counted);
      expect(kept.route, name).toEqual(panelRoute(selected, states, t));
      expect(kept.text, name).toBe(JSON.stringify(kept.route));
      expect(asked > was ? 'again' : 'kept', name).toBe(expected);
      if (expected === 'kept') expect(kept.route, name).toBe(before.route);
      before = kept;
    }
  });
});
