import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import { factsWith } from '../lib/assistant/fixtures';
import { linkAddress, TOPIC_LINKS } from '../lib/assistant/links';
import { readGlobal, readProgress } from '../lib/assistant/storage';
import { startAssistant, startItemTour, stopTour, tourNext, tourTargetClicked } from '../lib/assistant/runtime';
import { assistantStore, initialAssistantState, useAssistantStore } from './assistantStore';
import { initialEditState, useEditStore } from './editStore';
import { initialMirror, projectStore } from './projectStore';

const memory = new Map<string, string>();
const storage = {
  getItem: (key: string) => memory.get(key) ?? null,
  setItem: (key: string, value: string) => void memory.set(key, String(value)),
  removeItem: (key: string) => void memory.delete(key),
};

beforeEach(() => {
  memory.clear();
  Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });
  useAssistantStore.setState(initialAssistantState(), true);
});

afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

const state = () => useAssistantStore.getState();
const GLOBAL = 'ferrovanta-assistant';

describe('stored assistant state', () => {
  it.each([
    ['absent', null],
    ['not JSON', '{introduced'],
    ['a list', '[true]'],
    ['of the wrong types', '{"introduced":"yes","muted":1,"offers":"circuit_closed","checked":{},"drove":"true"}'],
  ])('reads the defaults when %s', (_name, text) => {
    if (text !== null) {
      memory.set(GLOBAL, text);
      memory.set(`${GLOBAL}:p1`, text);
    }
    expect(readGlobal()).toEqual({ introduced: false, muted: false });
    expect(readProgress(`${GLOBAL}:p1`)).toEqual({ offers: [], drove: false, checked: [] });
  });

  it('keeps known offers and item keys and drops the rest', () => {
    memory.set(`${GLOBAL}:p1`, JSON.stringify({ offers: ['frame_fit', 'nonsense', 'frame_fit'], checked: ['manual.reverse', 7, 'bad'], drove: true, travelled: true }));
    expect(readProgress(`${GLOBAL}:p1`)).toEqual({ offers: ['frame_fit'], checked: ['manual.reverse'], drove: true, travelled: true });
  });

  it('keeps the progress of a project without a key in memory, and writes it once the project is saved', () => {
    assistantStore.followProject(null, 'loaded');
    assistantStore.tick('manual', 'reverse', true);
    expect(state().progress.checked).toEqual(['manual.reverse']);
    expect([...memory.keys()]).toEqual([]);
    assistantStore.followProject(`${GLOBAL}:default-id:/a.fvx`, 'saved');
    expect(JSON.parse(memory.get(`${GLOBAL}:default-id:/a.fvx`)!).checked).toEqual(['manual.reverse']);
    // Another project brings its own progress.
    assistantStore.followProject(`${GLOBAL}:p2`, 'loaded');
    expect(state().progress.checked).toEqual([]);
  });
});

describe('the assistant store', () => {
  it('opens on the topic it showed, except home when an offer is up', () => {
    assistantStore.openTopic('rolling');
    assistantStore.close();
    assistantStore.show();
    expect([state().open, state().topic]).toEqual([true, 'rolling']);
    assistantStore.close();
    assistantStore.say({ kind: 'offer', id: 'frame_fit', folded: false });
    assistantStore.show();
    expect(state().topic).toBeNull();
  });

  it('folds only an offer, and muting removes it', () => {
    assistantStore.say({ kind: 'cheer', id: 'rolling' });
    assistantStore.foldBubble();
    expect(state().bubble).toEqual({ kind: 'cheer', id: 'rolling' });
    assistantStore.say({ kind: 'offer', id: 'frame_fit', folded: false });
    assistantStore.foldBubble();
    expect(state().bubble).toEqual({ kind: 'offer', id: 'frame_fit', folded: true });
    assistantStore.setMuted(true);
    expect(state().bubble).toBeNull();
    expect(JSON.parse(memory.get(GLOBAL)!)).toEqual({ introduced: false, muted: true });
  });

  it('forgets the chosen topics on reset, unmutes and opens the home view', () => {
    assistantStore.followProject(`${GLOBAL}:p1`, 'loaded');
    for (const [topic, item] of [['manual', 'reverse'], ['manual', 'stop'], ['tracks', 'close'], ['frame', 'size']] as const) assistantStore.tick(topic, item, true);
    for (const id of ['train_placed', 'circuit_closed', 'frame_fit'] as const) assistantStore.markOffered(id);
    assistantStore.setFlags({ drove: true, travelled: true, frameSized: true });
    assistantStore.setMuted(true);
    useAssistantStore.setState({ tour: { topic: 'manual', item: 'drive', gestures: ['loco_speed'], index: 0, since: factsWith(), held: 'none' } });
    assistantStore.reset(['manual', 'frame']);
    expect(state()).toMatchObject({
      progress: { checked: ['tracks.close'], offers: ['circuit_closed'], drove: false, travelled: true, frameSized: false },
      global: { muted: false },
      tour: null,
      bubble: null,
      open: true,
      topic: null,
    });
    expect(readProgress(`${GLOBAL}:p1`).checked).toEqual(['tracks.close']);
  });
});

describe('tours in the store', () => {
  beforeEach(() => useAssistantStore.setState({ facts: factsWith({ appMode: 'Manual', trainsPlaced: 1, firstPlacedLoco: 1 }) }));

  it('tick a tickable item at the end, and say the cheer of an item that has one', () => {
    startItemTour('manual', 'stop');
    expect(state()).toMatchObject({ tour: { gestures: ['emergency_stop'] }, open: false });
    tourTargetClicked();
    expect(state().tour).toBeNull();
    expect(state().progress.checked).toEqual(['manual.stop']);

    startItemTour('manual', 'drive');
    tourNext();
    expect(state().tour).toBeNull();
    expect(state().progress.checked).toEqual(['manual.stop']);
    expect(state().bubble).toEqual({ kind: 'cheer', id: 'rolling' });
  });

  it('neither tick nor cheer when the tour is stopped, and ignore a click on a gesture with a rule', () => {
    startItemTour('manual', 'drive');
    tourTargetClicked();
    expect(state().tour).not.toBeNull();
    stopTour();
    expect([state().tour, state().bubble]).toEqual([null, null]);
  });
});

describe('the running assistant', () => {
  let mock: MockTransport;
  beforeEach(() => {
    vi.useFakeTimers();
    mock = new MockTransport();
    setTransport(mock);
    projectStore.store.setState(initialMirror(), true);
    useEditStore.setState(initialEditState(), true);
  });
  afterEach(() => {
    setTransport(null);
    vi.useRealTimers();
  });

  const straight = { id: 10, vendor: 'Generic', reference: 'S1', label: '', track_type: 'Fixed', ports: [1, 2], paths: [], scale: 'HO', series: null };
  const track = (id: number) => ({ id, vendor: 'Generic', reference: 'S1', position: { x: 0, y: 0 }, rotation: 0, active_path_id: 0 });
  const ring = (ids: number[]) => ids.map((id, i) => [{ track: id, port: 2 }, { track: ids[(i + 1) % ids.length], port: 1 }]);

  it('introduces itself, closes when a piece is taken, offers a tip after the facts rest, and forgets it all on a project change', async () => {
    const stop = startAssistant();
    projectStore.applyUpdates([{ path: 'infra.definitions', value: { '10': straight } }]);
    useEditStore.setState({ projectMetadata: { id: 'p1', name: 'P', scale: 'HO', unit: 'Mm' } });
    await vi.advanceTimersByTimeAsync(0);
    expect([state().open, state().global.introduced, state().projectKey]).toEqual([true, true, `${GLOBAL}:p1`]);
    // Taking a piece closes the panel.
    useEditStore.setState({ selectedTrackDef: straight as never });
    expect(state().open).toBe(false);

    projectStore.applyUpdates([{ path: 'infra.tracks.entities', value: { '1': track(1), '2': track(2), '3': track(3) } }]);
    await vi.advanceTimersByTimeAsync(500);
    projectStore.applyUpdates([{ path: 'infra.connections', value: ring([1, 2, 3]) }]);
    await vi.advanceTimersByTimeAsync(399);
    expect(state().bubble).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(state().bubble).toEqual({ kind: 'offer', id: 'circuit_closed', folded: false });
    expect(readProgress(`${GLOBAL}:p1`).offers).toEqual(['circuit_closed']);

    useAssistantStore.setState({ tour: { topic: 'rolling', item: 'create', gestures: ['loco_add'], index: 0, since: state().facts!, held: 'none' } });
    mock.fire('project-loaded');
    expect([state().tour, state().bubble]).toEqual([null, null]);
    stop();
  });
});

describe('links', () => {
  it.each([
    ['en', 'tutorial_flash', 'https://ferrovanta.invalid/en/tutorials/lay-track-in-a-flash'],
    ['fr-FR', 'tutorial_flash', 'https://ferrovanta.invalid/fr/tutoriels/poser-voies-eclair'],
    ['de', 'doc_tracks', 'https://ferrovanta.invalid/en/docs/designing/place-move-rotate'],
    ['fr', 'doc_z21', 'https://ferrovanta.invalid/fr/docs/materiel/connexion-z21'],
  ])('in %s, %s goes to %s', (language, id, address) => {
    const link = Object.values(TOPIC_LINKS)
      .flat()
      .find((l) => l.id === id)!;
    expect(linkAddress(link, language)).toBe(address);
  });
});
