// A fat line drawn as drei's Line draws it, whose material stays while it is
// mounted: only its geometry follows new points. Drei's line disposes of its
// material whenever its points change, and three frees a program once no
// material holds it: a line that follows the relief then linked its program
// again, in the middle of the next frame, with every change of the relief.

import { useThree } from '@react-three/fiber';
import { useEffect, useLayoutEffect, useMemo } from 'react';
import type { Vector3 } from 'three';
import { Line2, LineGeometry, LineMaterial } from 'three-stdlib';

export interface KeptLineProps {
  points: readonly Vector3[];
  color?: string;
  lineWidth?: number;
  dashed?: boolean;
  dashSize?: number;
  gapSize?: number;
  depthTest?: boolean;
  renderOrder?: number;
}

/** A line made by `make` on the first render, kept while mounted; its geometry and material are disposed of as it goes. */
export function useMadeLine<T extends { geometry: { dispose(): void }; material: { dispose(): void } }>(make: () => T): T {
  // Made once: `make` is read on the first render only.
  const line = useMemo(make, []);
  useEffect(
    () => () => {
      line.geometry.dispose();
      line.material.dispose();
    },
    [line],
  );
  return line;
}

/**
 * A fat line kept while mounted, made by `make` once: its geometry follows
 * `positions` (x, y, z triples), its material stays.
 */
export function useKeptLine(positions: ArrayLike<number>, make: () => Line2 = () => new Line2(new LineGeometry(), new LineMaterial())): Line2 {
  const line = useMadeLine(make);
  useLayoutEffect(() => {
    const geometry = new LineGeometry();
    geometry.setPositions(positions as number[] | Float32Array);
    line.geometry.dispose();
    line.geometry = geometry;
    line.computeLineDistances();
  }, [line, positions]);
  return line;
}

export function KeptLine({ points, color = '#ffffff', lineWidth = 1, dashed = false, dashSize = 1, gapSize = 1, depthTest = true, renderOrder = 0 }: KeptLineProps) {
  const size = useThree((state) => state.size);
  const positions = useMemo(() => {
    const flat: number[] = [];
    for (const p of points) flat.push(p.x, p.y, p.z);
    return flat;
  }, [points]);
  const line = useKeptLine(positions);
  useLayoutEffect(() => {
    const material = line.material;
    material.color.set(color);
    material.linewidth = lineWidth;
    material.dashSize = dashSize;
    material.gapSize = gapSize;
    material.depthTest = depthTest;
    // Sets its define, and has the program keyed anew, only when the dashes come or go.
    material.dashed = dashed;
    material.resolution.set(size.width, size.height);
  }, [line, color, lineWidth, dashed, dashSize, gapSize, depthTest, size]);
  useLayoutEffect(() => {
    line.renderOrder = renderOrder;
  }, [line, renderOrder]);
  return <primitive object={line} />;
}
