// The relief's page state: the brush settings (kept in local storage), the
// flatten target, whether a stroke is held (and forced), and the last error
// shown under the section.

import { create } from 'zustand';
import { readBrushSettings, type FlattenTarget, type TerrainBrushSettings } from '../../lib/terrain';
import { readStorage, writeStorage } from '../../stores/storage';

export const BRUSH_STORAGE_KEY = 'ferrovanta-terrain-brush';

export interface TerrainUiState {
  brush: TerrainBrushSettings;
  flattenTarget: FlattenTarget;
  /** A stroke is held; forced while Ctrl or Cmd is held. */
  stroke: { forced: boolean } | null;
  error: unknown;
  busy: boolean;
}

function storedBrush(): TerrainBrushSettings {
  const text = readStorage(BRUSH_STORAGE_KEY);
  if (text === null) return readBrushSettings(null);
  try {
    return readBrushSettings(JSON.parse(text));
  } catch {
    return readBrushSettings(null);
  }
}

export const useTerrainStore = create<TerrainUiState>(() => ({ brush: storedBrush(), flattenTarget: null, stroke: null, error: null, busy: false }));

export function setBrush(changes: Partial<TerrainBrushSettings>): void {
  const brush = readBrushSettings({ ...useTerrainStore.getState().brush, ...changes });
  useTerrainStore.setState({ brush });
  writeStorage(BRUSH_STORAGE_KEY, JSON.stringify(brush));
}
