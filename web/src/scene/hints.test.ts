import { describe, expect, it } from 'vitest';
import { initialEditState, type EditState } from '../stores/editStore';
import { hintEdit, hintKeys, hintLines, isApplePlatform, type HintInput } from './hints';

const keys = hintKeys(false);
// Through the fields the badge picks from the store, as it renders them.
const input = (changes: Partial<EditState>, hasScenery = false, movingSelection = false): HintInput => ({
  edit: hintEdit({ ...initialEditState(), ...changes }),
  hasScenery,
  movingSelection,
  keys,
});
const shown = (hint: ReturnType<typeof hintLines>) => hint.map((line) => line.map((part) => part.key).join(' · '));

const piece = { id: 3 } as EditState['selectedTrackDef'];
const pathEdit = { trackId: 1, path: [], connections: [] };

describe('the hint badge', () => {
  it.each<[string, Partial<EditState>, boolean, string[]]>([
    ['placing a locomotive wins over everything', { flow: { kind: 'locoPlacement', forward: true }, selectedTrackIds: [1] }, false, ['locomotive.place_locomotive_hint']],
    ['a scenery preset tool by its tool kind', { sceneryTool: 'road_dirt', selectedTrackIds: [1] }, false, ['scenery.hint.polyline']],
    ['a terrain tool', { sceneryTool: 'terrain_flatten', selectedStructures: [{ key: 'a' }] }, false, ['terrain.hint.brush']],
    ['structures selected', { selectedStructures: [{ key: 'a' }], selectedSceneryIds: [2] }, false, ['structure.hint_selected']],
    ['points of a scenery object edited', { editingSceneryPointsId: 2, selectedSceneryIds: [2] }, false, ['scenery.hint.points']],
    ['scenery selected: count and hint on one line', { selectedSceneryIds: [2, 3] }, false, ['scenery.selected_count · scenery.hint.selected']],
    ['a piece chosen for laying', { selectedTrackDef: piece, pathEdit }, false, ['track.snapping_bypass_tip', 'track.placement_change_end_tip']],
    ['a flexible path edited', { pathEdit, selectedTrackIds: [1] }, false, ['track.snapping_bypass_tip']],
    ['tracks selected, nothing in hand: no snapping tip', { selectedTrackIds: [1, 2] }, false, ['track.selected_count · track.selection_add_hint']],
    ['nothing going on', {}, false, ['track.selection_hint']],
    ['nothing going on, scenery shown and present', {}, true, ['track.selection_hint_scenery']],
    ['scenery present but hidden', { isSceneryShown: false }, true, ['track.selection_hint']],
    ['a creation flow without a hint of its own', { flow: { kind: 'creation', mode: 'project' } }, false, []],
    ['Manual mode', { appMode: 'Manual' }, false, []],
    ['Manual mode still shows the placement', { appMode: 'Manual', flow: { kind: 'locoPlacement', forward: false } }, false, ['locomotive.place_locomotive_hint']],
  ])('%s', (_name, changes, hasScenery, lines) => {
    expect(shown(hintLines(input(changes, hasScenery)))).toEqual(lines);
  });

  it.each<[string, Partial<EditState>, string[]]>([
    ['the selection being moved: the snapping tip', { selectedTrackIds: [1] }, ['track.selected_count · track.selection_add_hint', 'track.snapping_bypass_tip']],
    ['a piece in hand wins over the moved selection', { selectedTrackDef: piece, selectedTrackIds: [1] }, ['track.snapping_bypass_tip', 'track.placement_change_end_tip']],
  ])('%s', (_name, changes, lines) => {
    expect(shown(hintLines(input(changes, false, true)))).toEqual(lines);
  });

  it('passes counts and key names', () => {
    const [[count], [tip]] = hintLines(input({ selectedTrackIds: [4, 5, 6] }, false, true));
    expect(count.params).toEqual({ count: 3 });
    expect(tip.params).toEqual({ alt: 'Alt' });
    expect(hintKeys(true)).toEqual({ alt: '⌥', mod: '⌘' });
    expect(isApplePlatform({ platform: 'MacIntel' })).toBe(true);
    expect(isApplePlatform({ platform: 'Linux x86_64', userAgent: 'X11' })).toBe(false);
  });
});

describe('the board tool hints', () => {
  it.each([
    ['drawing', { editing: false, drawing: true }, 'baseboard.drawing_hint'],
    ['editing', { editing: true, drawing: false }, 'baseboard.editing_hint'],
  ])('%s', (_name, board, key) => {
    expect(shown(hintLines({ ...input({ selectedTrackIds: [1] }), board }))).toEqual([key]);
  });
  it('a terrain tool wins over the board', () => {
    expect(shown(hintLines({ ...input({ sceneryTool: 'terrain_raise' }), board: { editing: true, drawing: false } }))).toEqual(['terrain.hint.brush']);
  });
});
