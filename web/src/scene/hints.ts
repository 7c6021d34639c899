// The interaction hint badge's lines: the first case that applies wins. Tools
// that are not in the page yet simply never apply.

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

export interface HintInput {
  edit: Pick<
    EditState,
    'appMode' | 'flow' | 'sceneryTool' | 'selectedStructures' | 'editingSceneryPointsId' | 'selectedSceneryIds' | 'selectedTrackDef' | 'pathEdit' | 'selectedTrackIds' | 'isSceneryShown'
  >;
  /** Some scenery object or terrain exists. */
  hasScenery: boolean;
  keys: HintKeys;
}

const line = (key: string, params?: Record<string, string | number>): HintLine[] => [params ? { key, params } : { key }];

export function hintLines({ edit, hasScenery, keys }: HintInput): Hint {
  const edits = edit.appMode === 'Edit';
  if (locoPlacementOf(edit.flow)) return [line('locomotive.place_locomotive_hint')];
  if (edits && edit.sceneryTool !== null) {
    const tool = SCENERY_PRESETS.find((preset) => preset.id === edit.sceneryTool)?.tool;
    if (tool) return [line(`scenery.hint.${tool}`)];
  }
  if (edits && edit.selectedStructures.length > 0) return [line('structure.hint_selected')];
  if (edits && edit.editingSceneryPointsId !== null) return [line('scenery.hint.points')];
  if (edits && edit.selectedSceneryIds.length > 0) {
    return [[{ key: 'scenery.selected_count', params: { count: edit.selectedSceneryIds.length } }, { key: 'scenery.hint.selected' }]];
  }
  if (edits && edit.selectedTrackDef !== null) {
    return [line('track.snapping_bypass_tip', { alt: keys.alt }), line('track.placement_change_end_tip')];
  }
  if (edits && edit.pathEdit !== null) return [line('track.snapping_bypass_tip', { alt: keys.alt })];
  if (edits && edit.selectedTrackIds.length > 0) {
    return [
      [{ key: 'track.selected_count', params: { count: edit.selectedTrackIds.length } }, { key: 'track.selection_add_hint' }],
      line('track.snapping_bypass_tip', { alt: keys.alt }),
    ];
  }
  if (edits && creationModeOf(edit.flow) === null && edit.flow === null) {
    const sceneryHint = edit.isSceneryShown && hasScenery;
    return [line(sceneryHint ? 'track.selection_hint_scenery' : 'track.selection_hint', { mod: keys.mod, alt: keys.alt })];
  }
  return [];
}
