import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { definition, path, port, portsById } from './geometry/fixtures';
import { faultyPorts, jointPoints, keptJointMarks } from './joints';

const catalogue = {
  definitions: { 5: definition(5, 'S100', [1, 2], [1]) },
  paths: { '5_1': path(1, 1, 2, 100) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
};
type Tracks = Record<string, TrackInstance>;
const track = (id: number, x: number, extra: Partial<TrackInstance> = {}): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S', definition: 5, position: { x, y: 0 }, rotation: 0, active_path_id: 1, ...extra }) as TrackInstance;

describe("the joints' markers as the mirror's selectors read them", () => {
  it('follow each push as a fresh build does, and keep their arrays through pushes that move no marker', () => {
    // Tracks 1-2-3 joined; 4 stands alone; an issue names track 3's far end and suggests its near one.
    let tracks: Tracks = { 1: track(1, 0), 2: track(2, 100), 3: track(3, 200), 4: track(4, 500) };
    const connections = [
      [{ track: 1, port: 2 }, { track: 2, port: 1 }],
      [{ track: 2, port: 2 }, { track: 3, port: 1 }],
    ];
    const issues = [{ track_id: 3, port_id: 2, suggested_port_id: 1 }, { track_id: 3, port_id: 2 }];
    const marks = keptJointMarks();
    let joints = marks.joints(connections, tracks, catalogue, true);
    let faulty = marks.faulty(issues, tracks, catalogue);
    expect(faulty).toHaveLength(2);
    // [the track pushed, its new record, whether the joints and the faulty ports stay the same arrays]
    const pushes: [number, TrackInstance, boolean, boolean][] = [
      [4, track(4, 600), true, true],
      [2, track(2, 100, { port_altitudes: { '2': 20 } }), false, true],
      // Its end raised further: the joint's spheres stay two, one of them higher.
      [2, track(2, 100, { port_altitudes: { '2': 25 } }), false, true],
      [3, track(3, 220), false, false],
      [1, track(1, 0, { reference: 'S2' }), true, true],
    ];
    for (const [id, record, jointsKept, faultyKept] of pushes) {
      tracks = { ...tracks, [id]: record };
      const fresh = { ...catalogue };
      const nextJoints = marks.joints(connections, tracks, catalogue, true);
      const nextFaulty = marks.faulty(issues, tracks, catalogue);
      expect(nextJoints, `track ${id}`).toEqual(jointPoints(connections, tracks, fresh));
      expect(nextFaulty, `track ${id}`).toEqual(faultyPorts(issues, tracks, fresh));
      expect(nextJoints === joints, `joints after track ${id}`).toBe(jointsKept);
      expect(nextFaulty === faulty, `faulty after track ${id}`).toBe(faultyKept);
      // Read again for the same state, as a selector is: the same arrays.
      expect(marks.joints(connections, tracks, catalogue, true)).toBe(nextJoints);
      expect(marks.faulty(issues, tracks, catalogue)).toBe(nextFaulty);
      joints = nextJoints;
      faulty = nextFaulty;
    }
    // Outside Edit mode no joint shows, through any push; back in it they are those of the tracks then.
    const none = marks.joints(connections, tracks, catalogue, false);
    expect(none).toEqual([]);
    tracks = { ...tracks, 2: track(2, 150) };
    expect(marks.joints(connections, tracks, catalogue, false)).toBe(none);
    expect(marks.joints(connections, tracks, catalogue, true)).toEqual(jointPoints(connections, tracks, { ...catalogue }));
    // Without issues: one empty array throughout.
    const clear = marks.faulty([], tracks, catalogue);
    expect(clear).toEqual([]);
    expect(marks.faulty([], { ...tracks, 3: track(3, 300) }, catalogue)).toBe(clear);
  });
});
