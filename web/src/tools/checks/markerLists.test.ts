import { describe, expect, it } from 'vitest';
import { issueKey, joinedIssues, keptShownIssues, shownIssues, type LayoutIssue, type ShownIssue } from '../../lib/layoutChecks';
import { markerLists } from './markerLists';

const steep = (track: number): LayoutIssue => ({ kind: 'too_steep', track, grade: 0.05, at: { x: track * 10, y: -track, z: track / 2 } });
// Two joints between one pair share a key.
const step = (a: number, b: number, x = 0): LayoutIssue => ({ kind: 'step', a: { track: a, port: 1 }, b: { track: b, port: 2 }, difference: 3, at: { x, y: a, z: b } });
const shownOf = (issue: LayoutIssue, faded = false): ShownIssue => ({ issue, key: issueKey(issue), faded });
const lists = (m: ReturnType<typeof markerLists>) => ({ plain: [...m.plain], faded: [...m.faded], all: [...m.all], positions: [...m.positions], nths: [...m.nths], counts: new Map(m.counts) });

describe('the marker lists', () => {
  it('brought up from the last list are the lists laid out afresh, through markers coming, going and fading', () => {
    const a = shownOf(steep(1));
    const b = shownOf(step(1, 2));
    const b2 = shownOf(step(1, 2, 5));
    const c = shownOf(steep(3));
    const d = shownOf(step(4, 5));
    const e = shownOf(steep(6));
    const fadedC = shownOf(c.issue, true);
    const sequence: ShownIssue[][] = [
      [a, b, c, d],
      // A marker of a key already shown comes before, in the middle and after the others of its key.
      [b2, a, b, c, d],
      [b2, a, b, b2, c, d],
      [b2, a, b, b2, c, d, b2],
      // Markers go from the start, the middle and the end.
      [a, b, c, d, b2],
      [a, c, d],
      [a, c],
      // Replaced whole, emptied, filled again.
      [e, d],
      [],
      [d, e, a],
      // A faded marker, then none again.
      [d, fadedC, e, a],
      [d, e, a, b],
      [d, e, a, b, b2, b2],
      // The same list again.
      [d, e, a, b, b2, b2],
    ];
    let last: ReturnType<typeof markerLists> | null = null;
    for (const shown of sequence) {
      const kept = markerLists([...shown], last);
      expect(lists(kept)).toEqual(lists(markerLists(shown, null)));
      last = kept;
    }
    expect(last!.nths).toEqual([0, 0, 0, 0, 1, 2]);
  });
});

describe('the shown issues kept from call to call', () => {
  it('are those shown afresh, through pushes of a few issues, shaping and hidden levels', () => {
    const tight = (track: number): LayoutIssue => ({ kind: 'tight_curve', track, radius: 100, required: 180, scale: 'N', at: { x: 0, y: 0, z: 0 } });
    const base = [tight(5), tight(6), step(1, 2), tight(7)];
    const raised = [steep(5), step(5, 6), ...base];
    const plain = { edit: true, shapedTrack: null, visible: null };
    const steps: [LayoutIssue[], Parameters<typeof shownIssues>[1]][] = [
      [base, plain],
      [raised, plain],
      [[steep(5), ...raised.slice(1, 4), tight(8), base[3]], plain],
      [raised, { edit: true, shapedTrack: 5, visible: null }],
      [raised, plain],
      [base, { edit: true, shapedTrack: null, visible: new Set([1]) }],
      [raised, plain],
      [raised, { edit: false, shapedTrack: null, visible: null }],
      [base, plain],
      [[], plain],
      [base, plain],
    ];
    const kept = keptShownIssues();
    let markers: ReturnType<typeof markerLists> | null = null;
    for (const [issues, view] of steps) {
      const shown = kept(issues, view);
      expect(shown).toEqual(shownIssues(issues, view));
      // The markers brought up from the last through the ends the kept list knows: as laid out afresh.
      markers = markerLists(shown, markers);
      expect(lists(markers)).toEqual(lists(markerLists(shownIssues(issues, view), null)));
      // A new run's list of the same issues: the very list shown last.
      const again = kept([...issues], view);
      if (view.edit && view.shapedTrack === null && view.visible === null) expect(again).toBe(shown);
      expect(again).toEqual(shown);
      // The same objects as shown afresh: the markers know a standing issue by them.
      shown.forEach((s, i) => expect(s).toBe(shownIssues(issues, view)[i]));
    }
  });

  it('from lists joined of kind groups are those shown afresh, through pushes changing several groups', () => {
    const tight = (track: number, radius = 100): LayoutIssue => ({ kind: 'tight_curve', track, radius, required: 180, scale: 'N', at: { x: 0, y: 0, z: 0 } });
    const steeps = [steep(1), steep(2), steep(3)];
    const steps = [step(1, 2), step(2, 3), step(3, 4)];
    const tights = [tight(1), tight(2), tight(3), tight(4)];
    const twice = [steps[0], step(1, 2, 5), steps[1], step(1, 2, 7)];
    const plain = { edit: true, shapedTrack: null, visible: null };
    // Each push: the groups in the checks' order, a group that stands being the same list.
    const pushes: LayoutIssue[][][] = [
      [steeps, steps, tights],
      // One track's issues in every group replaced, in the middle of each.
      [[steeps[0], steep(2), steeps[2]], [steps[0], step(2, 3, 1), steps[2]], [tights[0], tight(2, 90), ...tights.slice(2)]],
      // One group changed at its start, another at its end, one standing.
      [[steep(9), steeps[1], steeps[2]], steps, [...tights.slice(0, 3), tight(4, 90)]],
      // A group emptied, one grown, one standing; then filled again.
      [[], [...steps, step(5, 6)], tights],
      [steeps, [...steps, step(5, 6)], tights],
      // New lists of the same issues in every group.
      [[...steeps], [...steps, steps[0]].slice(0, 3), [...tights]],
      // The first and the last group changed, the middle standing.
      [[steeps[0]], steps, [tight(7), ...tights]],
      // Stretches kept between changed groups, with a key shared by a kept marker and one that came, then went.
      [[steeps[0], steep(2), steeps[2]], [steps[1], steps[0], steps[2]], [tights[0], tight(2, 90), ...tights.slice(2)]],
      [[steeps[0], steep(2), steeps[2]], [steps[1], steps[0], step(2, 3, 4), steps[2]], [tights[0], tight(2, 90), tights[2], tight(4, 80)]],
      [[steep(1), steep(2), steeps[2]], [steps[1], steps[0], step(2, 3, 4), steps[2]], [tights[0], tight(2, 90), tights[2], tight(4, 70)]],
      [[steep(1), steep(2), steeps[2]], [steps[1], steps[0], steps[2]], [tights[0], tight(2, 90), tights[2], tight(4, 70)]],
      // A kept group of two markers of a key moved along by a group before it growing, and by one shrinking.
      [steeps, twice, tights],
      [[steep(7), ...steeps], twice, [tights[0], tight(2, 90), ...tights.slice(2)]],
      [[steeps[2]], twice, [tights[0], tight(2, 90), ...tights.slice(2)]],
      // Fewer groups (nothing raised), then as many again.
      [tights, []],
      [[tights[1]], [steep(8)]],
    ];
    const kept = keptShownIssues();
    let markers: ReturnType<typeof markerLists> | null = null;
    let last: ShownIssue[] | null = null;
    for (const groups of pushes) {
      const issues = joinedIssues(groups);
      const fresh = shownIssues(issues, plain);
      const shown = kept(issues, plain);
      expect(shown).toEqual(fresh);
      shown.forEach((s, i) => expect(s).toBe(fresh[i]));
      if (last && shown.length === last.length && shown.every((s, i) => s === last![i])) expect(shown).toBe(last);
      // The ends the kept list tells the markers: as laid out afresh.
      markers = markerLists(shown, markers);
      expect(lists(markers)).toEqual(lists(markerLists(fresh, null)));
      last = shown;
    }
  });
});
