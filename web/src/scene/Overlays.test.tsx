// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { projectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import { definition, path, port, portsById } from './geometry/fixtures';
import { PerspectiveCamera } from 'three';
import type { OverlayItem } from './labels';
import { OverlayElements, OverlayLayer, overlayPlacer, useOverlayItems, useOverlayModel, type OverlayModel } from './Overlays';

const track = (id: number, x: number, reference = 'S'): TrackInstance =>
  ({ id, vendor: 'Generic', reference, definition: 5, position: { x, y: 0 }, rotation: 0, active_path_id: 1 }) as TrackInstance;

let viewRenders = 0;
let tags: string[] = [];

function Tags({ model }: { model: OverlayModel }) {
  tags = useOverlayItems(model.wanted).map((item) => `${item.key}@${item.position.x.toFixed(3)}`);
  return null;
}

/** Stands for the view: it holds the model and renders the parts that show the tags. */
function View() {
  const model = useOverlayModel(true);
  viewRenders += 1;
  return <Tags model={model} />;
}

afterEach(cleanup);

describe('the tags of the view', () => {
  it('follow a pushed track without rendering the view that holds them', () => {
    useViewStore.setState({ options: { ...useViewStore.getState().options, trackReference: false, trackId: true, ports: false, paths: false, speedLimits: false } });
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { 5: definition(5, 'S100', [1, 2], [1]) } },
      { path: 'infra.paths', value: { '5_1': path(1, 1, 2, 100) } },
      { path: 'infra.ports', value: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100) } },
    ]);
    render(<View />);
    const before = [...tags];
    expect(before).toHaveLength(2);
    viewRenders = 0;

    act(() => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 300)));
    expect(tags).not.toEqual(before);
    expect(tags[0]).toBe(before[0]);
    expect(viewRenders).toBe(0);
  });
});

describe('the layer of tags over the view', () => {
  let model: OverlayModel | null = null;
  function Layer() {
    model = useOverlayModel(true);
    return <OverlayLayer model={model} />;
  }
  const tagTexts = (root: ParentNode) => [...root.querySelectorAll('.fvu-view-tag')].map((element) => element.textContent);

  it('renders again only the pushed track\'s tag, and shows what a fresh layer shows', () => {
    useViewStore.setState({ options: { ...useViewStore.getState().options, trackReference: true, trackId: true, ports: false, paths: false, speedLimits: false } });
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { 5: definition(5, 'S100', [1, 2], [1]) } },
      { path: 'infra.paths', value: { '5_1': path(1, 1, 2, 100) } },
      { path: 'infra.ports', value: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100), 3: track(3, 200) } },
    ]);
    const { container } = render(<Layer />);
    const before = [...container.querySelectorAll('.fvu-view-tag')];
    expect(tagTexts(container)).toHaveLength(3);
    const registered = [...model!.elements.values()];
    expect(registered).toHaveLength(3);

    const attached: string[] = [];
    const set = model!.elements.set.bind(model!.elements);
    model!.elements.set = (key, element) => (attached.push(key), set(key, element));
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 300, 'R')));

    // The changed tag follows; no element was detached and attached again.
    const after = [...container.querySelectorAll('.fvu-view-tag')];
    expect(after).toEqual(before);
    expect(attached).toEqual([]);
    expect([...model!.elements.values()]).toEqual(registered);
    const fresh = render(<Layer />).container;
    expect(tagTexts(container)).toEqual(tagTexts(fresh));
    expect(tagTexts(container).some((text) => text?.startsWith('R'))).toBe(true);
  });

  it('hands the projector, after each push, the items a reading of the stores gives, and none once gone', () => {
    useViewStore.setState({ options: { ...useViewStore.getState().options, trackReference: false, trackId: true, ports: false, paths: false, speedLimits: false } });
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { 5: definition(5, 'S100', [1, 2], [1]) } },
      { path: 'infra.paths', value: { '5_1': path(1, 1, 2, 100) } },
      { path: 'infra.ports', value: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100) } },
    ]);
    const placed = () => model!.items.current.map((item) => `${item.key}@${item.position.x.toFixed(3)}`);
    const layer = render(<Layer />);
    const held = model!;
    const pushes: [string, () => void][] = [
      ['first', () => {}],
      ['a track moved', () => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 300))],
      ['a track added', () => projectStore.applyUpdate('infra.tracks.entities.3', track(3, 500))],
      ['a track removed', () => projectStore.applyUpdate('infra.tracks.entities.1', null)],
    ];
    for (const [what, push] of pushes) {
      act(push);
      render(<View />);
      expect(placed(), what).toEqual(tags);
      expect(placed().length, what).toBeGreaterThan(0);
    }
    layer.unmount();
    expect(held.items.current).toEqual([]);
  });
});

describe('the placing of the tags in a frame', () => {
  // More than are mounted all at once, so that the tracks in view are told too.
  const itemsAt = (shift: number): OverlayItem[] =>
    Array.from({ length: 400 }, (_, i) => ({ type: 'port', key: `port-${i}`, trackId: i, position: { x: (i % 40) - 20 + (i === 7 ? shift : 0), y: Math.floor(i / 40) * 3 - 15, z: 0 }, label: 'A', portId: 1 }));
  const styles = (elements: Map<string, HTMLElement>) => [...elements].map(([key, e]) => `${key} ${e.style.transform} ${e.style.visibility}`);

  it('places after each change what a fresh placing does', () => {
    const camera = new PerspectiveCamera(50, 1.6, 0.1, 500);
    camera.position.set(0, -30, 25);
    camera.lookAt(0, 0, 0);
    let size = { width: 800, height: 500 };
    let items = itemsAt(0);
    const elements = new OverlayElements();
    for (const key of ['port-0', 'port-7', 'port-399']) elements.set(key, document.createElement('div'));
    const place = overlayPlacer();
    const steps: [string, () => void][] = [
      ['first', () => {}],
      ['nothing', () => {}],
      ['the camera turned', () => {
        camera.position.set(12, -28, 20);
        camera.lookAt(0, 0, 0);
      }],
      ['a tag moved', () => (items = itemsAt(5))],
      ['an element mounted', () => elements.set('port-41', document.createElement('div'))],
      ['an element mounted again', () => elements.set('port-7', document.createElement('div'))],
      ['the canvas resized', () => (size = { width: 600, height: 500 })],
    ];
    for (const [what, change] of steps) {
      change();
      const inView = place(items, elements, camera, size);
      const fresh = new OverlayElements();
      for (const key of elements.keys()) fresh.set(key, document.createElement('div'));
      const freshInView = overlayPlacer()(items, fresh, camera, size);
      expect(styles(elements), what).toEqual(styles(fresh));
      expect([...(inView ?? [])].sort(), what).toEqual([...(freshInView ?? [])].sort());
    }
  });
});
