import { describe, expect, it } from 'vitest';
import { FreePortIndex, type FreePort } from './geometry';
import { applyRigid, composeRigid, cutJoints, groupSnap, movePort, rejoins, turnAbout } from './gizmo';

const deg = Math.PI / 180;
const port = (track: number, id: number, x: number, y: number, rotDeg: number, z = 0): FreePort => ({ pr: { track, port: id }, x, y, z, rot: rotDeg * deg });

describe('moving the selection', () => {
  it('composes rigid moves and turns about a point', () => {
    const turn = turnAbout({ x: 10, y: 0 }, Math.PI / 2);
    expect(applyRigid(turn, { x: 10, y: 0 })).toEqual({ x: 10, y: 0 });
    const p = applyRigid(composeRigid({ rot: 0, x: 5, y: 0 }, turn), { x: 20, y: 0 });
    expect(p.x).toBeCloseTo(15, 9);
    expect(p.y).toBeCloseTo(10, 9);
  });

  // A moved free end pointing +x, and a target end at a distance ahead, facing it.
  it.each([
    ['39 mm: snaps', 39, false, true],
    ['41 mm: free', 41, false, false],
    ['39 mm with Alt: free', 39, true, false],
  ])('group snap at %s', (_name, gap, alt, snaps) => {
    const moved = port(1, 11, 0, 0, 0);
    const target = port(9, 90, gap, 0, 180 + 10);
    const snap = groupSnap([moved], new FreePortIndex([target]), alt);
    expect(snap !== null).toBe(snaps);
    if (!snap) return;
    // The correction lands the port on the target, facing it.
    const landed = movePort(moved, snap.correction);
    expect(landed.x).toBeCloseTo(gap, 9);
    expect(landed.y).toBeCloseTo(0, 9);
    expect(Math.cos(landed.rot - target.rot)).toBeCloseTo(-1, 9);
  });

  it('snaps by 3D distance', () => {
    const snap = groupSnap([port(1, 11, 0, 0, 0, 0)], new FreePortIndex([port(9, 90, 30, 0, 180, 30)]), false);
    expect(snap).toBeNull();
  });

  it('cuts each joint between the selection and the rest once', () => {
    const a = { track: 1, port: 11 };
    const b = { track: 2, port: 20 };
    const c = { track: 2, port: 21 };
    const d = { track: 3, port: 30 };
    expect(cutJoints([[a, b], [b, a], [c, d]], [2])).toEqual([{ a, b }, { a: c, b: d }]);
    expect(cutJoints([[a, b]], [1, 2])).toEqual([]);
  });

  it.each([
    ['4.9 mm and 44° off: joined', 4.9, 44, true],
    ['4.9 mm and 46° off: not', 4.9, 46, false],
    ['5.1 mm facing: not', 5.1, 0, false],
  ])('re-joining at %s', (_name, gap, off, joined) => {
    const moved = port(1, 11, 0, 0, 0);
    const target = port(9, 90, gap, 0, 180 + off);
    expect(rejoins([moved], [target])).toEqual(joined ? [{ a: target.pr, b: moved.pr }] : []);
  });

  it('gives a free port one joint only', () => {
    const target = port(9, 90, 1, 0, 180);
    expect(rejoins([port(1, 11, 0, 0, 0), port(2, 21, 0, 0.5, 0)], [target])).toEqual([{ a: target.pr, b: { track: 1, port: 11 } }]);
  });
});
