// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { projectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import { definition, path, port, portsById } from './geometry/fixtures';
import { useOverlayItems, useOverlayModel, type OverlayModel } from './Overlays';

const track = (id: number, x: number): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S', definition: 5, position: { x, y: 0 }, rotation: 0, active_path_id: 1 }) as TrackInstance;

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
