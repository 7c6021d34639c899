// What the user does to the relief from the panel and the view: create it
// over the board (or the default frame), delete it after a confirmation, pick
// a tool, and send a finished stroke's patch.

import { invoke } from '../../bridge';
import { isTerrainTool, type TerrainPatch, type TerrainTool } from '../../lib/terrain';
import { outlineBounds, terrainCreationGrid } from '../../lib/terrainGrid';
import { setSceneryTool } from '../../actions/edit';
import { confirmDelete } from '../../stores/dialogStore';
import { useEditStore } from '../../stores/editStore';
import { terrainFrame } from '../baseboard/actions';
import { terrainModel } from './terrainModel';
import { useTerrainStore } from './terrainStore';

const set = useTerrainStore.setState;

/** The create_terrain arguments: the grid over the board's bounds; with no board, the default frame goes with it. */
export function creationArgs() {
  const { outline, board } = terrainFrame();
  const grid = terrainCreationGrid(outlineBounds(outline));
  return { origin: grid.origin, cellSize: grid.cellSize, cols: grid.cols, rows: grid.rows, baseboard: board };
}

export async function createTerrain(): Promise<void> {
  set({ busy: true, error: null });
  try {
    await invoke('create_terrain', creationArgs());
  } catch (failure) {
    set({ error: failure });
  } finally {
    set({ busy: false });
  }
}

export async function deleteTerrain(): Promise<void> {
  // An active tool is switched off first.
  if (isTerrainTool(useEditStore.getState().sceneryTool)) await setSceneryTool(null);
  const yes = await confirmDelete('terrain.delete_title', 'terrain.delete_message');
  if (!yes) return;
  try {
    await invoke('delete_terrain');
    set({ error: null });
  } catch (failure) {
    set({ error: failure });
  }
}

export async function chooseTerrainTool(tool: TerrainTool): Promise<void> {
  await setSceneryTool(useEditStore.getState().sceneryTool === tool ? null : tool);
}

/** Sends a stroke's patch; a refusal puts the stored grid back and shows why. The model is held until the reply. */
export async function sendPatch(patch: TerrainPatch): Promise<void> {
  try {
    await invoke('apply_terrain_patch', patch);
    set({ error: null });
  } catch (failure) {
    terrainModel.restore();
    set({ error: failure });
  } finally {
    terrainModel.release();
  }
}
