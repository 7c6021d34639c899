// What the scenery layer has drawn, read by the browser tests and the page
// benchmark through the test hook.

import { sceneryView } from './SceneryLayer';
import type { SceneryScene } from './sceneryScene';

function drawnOf(scene: SceneryScene | null) {
  if (!scene) return [];
  return [...scene.drawn.entries()].map(([id, d]) => {
    const trees = (d as { trees?: { count: number; data: Float32Array } }).trees;
    let treeBase: number | null = null;
    if (trees && trees.count > 0) {
      let sum = 0;
      for (let i = 0; i < trees.count; i += 1) sum += trees.data[i * 8 + 2];
      treeBase = sum / trees.count;
    }
    return { id, type: d.object.kind.type, base: d.pose.base, box: d.box, trees: trees?.count ?? 0, treeBase };
  });
}

export function sceneryProbe() {
  const scene = sceneryView.scene;
  return {
    objects: drawnOf(scene),
    preview: drawnOf(sceneryView.ghost),
    previewOpacity: sceneryView.ghost?.opacity ?? null,
    stats: scene?.stats() ?? null,
    timings: scene ? { ...scene.timings } : null,
    waterMs: [...sceneryView.waterMs],
    reposeMs: [...sceneryView.reposeMs],
    reposes: sceneryView.reposes,
  };
}

export type SceneryProbe = typeof sceneryProbe;
