// The crowns and trunks of trees, one unit-high shape per variant standing
// on the origin (instances scale them by the tree's height), low-poly and
// flat-shaded like the rest of the scenery.

import { ConeGeometry, CylinderGeometry, IcosahedronGeometry, type BufferGeometry } from 'three';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import type { TreeVariant } from '../../bridge/types';
import { CROWN_RADIUS } from '../../lib/scenery/trees';

export const TRUNK_COLOUR = '#5b4030';

/** three's cones and cylinders stand along y; ours along z. */
function upright(g: BufferGeometry, z: number): BufferGeometry {
  g.rotateX(Math.PI / 2);
  g.translate(0, 0, z);
  return g;
}

function unindexed(g: BufferGeometry): BufferGeometry {
  const out = g.index ? g.toNonIndexed() : g;
  out.deleteAttribute('uv');
  out.computeVertexNormals();
  return out;
}

export function crownShape(variant: TreeVariant): BufferGeometry {
  const r = CROWN_RADIUS[variant];
  switch (variant) {
    case 'Conifer': {
      const low = upright(new ConeGeometry(r, 0.55, 9, 1), 0.2 + 0.275);
      const high = upright(new ConeGeometry(r * 0.72, 0.5, 9, 1), 0.5 + 0.25);
      return unindexed(mergeGeometries([low.toNonIndexed(), high.toNonIndexed()])!);
    }
    case 'Poplar': {
      const g = new IcosahedronGeometry(1, 1);
      g.scale(r, r, 0.42);
      g.translate(0, 0, 0.57);
      return unindexed(g);
    }
    case 'Bush': {
      const g = new IcosahedronGeometry(1, 1);
      g.scale(r, r, 0.5);
      g.translate(0, 0, 0.5);
      return unindexed(g);
    }
    default: {
      const g = new IcosahedronGeometry(r, 1);
      g.translate(0, 0, 1 - r);
      return unindexed(g);
    }
  }
}

/** Bushes have none. */
export function trunkShape(variant: TreeVariant): BufferGeometry | null {
  switch (variant) {
    case 'Conifer':
      return unindexed(upright(new CylinderGeometry(0.025, 0.035, 0.25, 6, 1), 0.125));
    case 'Poplar':
      return unindexed(upright(new CylinderGeometry(0.018, 0.025, 0.2, 6, 1), 0.1));
    case 'Deciduous':
      return unindexed(upright(new CylinderGeometry(0.03, 0.04, 0.4, 6, 1), 0.2));
    default:
      return null;
  }
}
