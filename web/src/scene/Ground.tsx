// The ground: a large plane under the layout with a grid of 100 mm cells and
// 500 mm sections. It sinks under a layout laid wholly below it and turns
// see-through when the layout is partly above and partly below.

import { Grid } from '@react-three/drei';
import { useMemo } from 'react';
import { useCatalogueView } from '../stores/catalogue';
import { groundPlacement, SEE_THROUGH_OPACITY } from './geometry/overlays';
import { groundColours } from './geometry/styles';
import { portAltitudes, trackShape } from './geometry/track';
import { definitionOf } from './trackInstances';
import { useVisibleTracks } from './useVisibleTracks';

const PLANE_SIZE = 1000;

export function Ground({ dark }: { dark: boolean }) {
  const { tracks, levels } = useVisibleTracks();
  const infra = useCatalogueView();
  const ground = useMemo(() => {
    const altitudes = levels.map((level) => level.altitude);
    for (const track of Object.values(tracks)) {
      altitudes.push(...portAltitudes(trackShape(track), definitionOf(track, infra)?.ports ?? []));
    }
    return groundPlacement(altitudes);
  }, [tracks, levels, infra]);
  const colours = groundColours(dark);
  return (
    <group position={[0, 0, ground.z]}>
      <mesh receiveShadow renderOrder={ground.seeThrough ? -1 : 0}>
        <planeGeometry args={[PLANE_SIZE, PLANE_SIZE]} />
        <meshStandardMaterial
          color={colours.plane}
          transparent={ground.seeThrough}
          opacity={ground.seeThrough ? SEE_THROUGH_OPACITY : 1}
          depthWrite={!ground.seeThrough}
        />
      </mesh>
      {/* The grid lies in its own x-z plane; the layout's ground is x-y. */}
      <Grid
        position={[0, 0, 0.002]}
        rotation={[Math.PI / 2, 0, 0]}
        args={[PLANE_SIZE, PLANE_SIZE]}
        cellSize={1}
        sectionSize={5}
        cellColor={colours.cell}
        sectionColor={colours.section}
        fadeDistance={50}
      />
    </group>
  );
}
