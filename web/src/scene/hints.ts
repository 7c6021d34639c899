// The interaction hint badge's lines: the first case that applies wins. Tools
// that are not in the page yet simply never apply. The snapping tip follows
// what is in hand (a piece, a flexible path, the selection being moved), not
// what is merely selected.

import type { EditState } from '../stores/editStore';
import { creationModeOf, locoPlacementOf } from '../stores/editStore';
import { SCENERY_PRESETS } from '../ui/sidebar/scenery';

export interface HintLine {
  key: string;
  params?: Record<string, string | number>;
  /** Laid out but not shown, so the badge keeps its size. */
  hidden?: boolean;
}

/** Several keys shown on one line, joined by a middle dot. */
export type Hint = HintLine[][];

export interface HintKeys {
  alt: string;
  mod: string;
}

export function hintKeys(apple: boolean): HintKeys {
  return apple ? { alt: '⌥', mod: '⌘' } : { alt: 'Alt', mod: 'Ctrl' };
}

export function isApplePlatform(nav: { platform?: string; userAgent?: string } = globalThis.navigator ?? {}): boolean {
  return /Mac|iPhone|iPad/.test(nav.platform ?? '') || /Macintosh/.test(nav.userAgent ?? '');
}

/** The fields of the edit state the lines are made from. */
const HINT_FIELDS = [
  'appMode',
  'flow',
  'sceneryTool',
  'selectedStructures',
  'editingSceneryPointsId',
  'selectedSceneryIds',
  'selectedTrackDef',
  'pathEdit',
  'selectedTrackIds',
  'isSceneryShown',
] as const;

export type HintEdit = Pick<EditState, (typeof HINT_FIELDS)[number]>;

/** Those fields alone, for a shallow comparison: a change of anything else (the panel's dirty flag, a hover) leaves the badge alone. */
export function hintEdit(state: HintEdit): HintEdit {
  const out = {} as Record<string, unknown>;
  for (const field of HINT_FIELDS) out[field] = state[field];
  return out as unknown as HintEdit;
}

export interface HintInput {
  edit: HintEdit;
  /** Some scenery object or terrain exists. */
  hasScenery: boolean;
  /** The selected tracks are being moved (dragged by the gizmo). */
  movingSelection?: boolean;
  /** The baseboard is being edited or drawn in the view. */
  board?: { editing: boolean; drawing: boolean };
  keys: HintKeys;
}

const line = (key: string, params?: Record<string, string | number>): HintLine[] => [params ? { key, params } : { key }];

export function hintLines({ edit, hasScenery, movingSelection = false, board, keys }: HintInput): Hint {
  const edits = edit.appMode === 'Edit';
  if (locoPlacementOf(edit.flow)) return [line('locomotive.place_locomotive_hint')];
  if (edits && edit.sceneryTool !== null) {
    const tool = SCENERY_PRESETS.find((preset) => preset.id === edit.sceneryTool)?.tool;
    if (tool) return [line(`scenery.hint.${tool}`)];
    if (edit.sceneryTool.startsWith('terrain_')) return [line('terrain.hint.brush')];
  }
  if (edits && board?.drawing) return [line('baseboard.drawing_hint')];
  if (edits && board?.editing) return [line('baseboard.editing_hint', { alt: keys.alt, mod: keys.mod })];
  if (edits && edit.selectedStructures.length > 0) return [line('structure.hint_selected')];
  if (edits && edit.editingSceneryPointsId !== null) return [line('scenery.hint.points', { alt: keys.alt })];
  if (edits && edit.selectedSceneryIds.length > 0) {
    return [[{ key: 'scenery.selected_count', params: { count: edit.selectedSceneryIds.length } }, { key: 'scenery.hint.selected' }]];
  }
  if (edits && edit.selectedTrackDef !== null) {
    return [line('track.snapping_bypass_tip', { alt: keys.alt }), line('track.placement_change_end_tip')];
  }
  if (edits && edit.pathEdit !== null) return [line('track.snapping_bypass_tip', { alt: keys.alt })];
  if (edits && edit.selectedTrackIds.length > 0) {
    const count: HintLine[] = [{ key: 'track.selected_count', params: { count: edit.selectedTrackIds.length } }, { key: 'track.selection_add_hint' }];
    // Alt matters only to what is in hand: the selection while it is moved.
    return movingSelection ? [count, line('track.snapping_bypass_tip', { alt: keys.alt })] : [count];
  }
  if (edits && creationModeOf(edit.flow) === null && edit.flow === null) {
    const sceneryHint = edit.isSceneryShown && hasScenery;
    return [line(sceneryHint ? 'track.selection_hint_scenery' : 'track.selection_hint', { mod: keys.mod, alt: keys.alt })];
  }
  return [];
}
