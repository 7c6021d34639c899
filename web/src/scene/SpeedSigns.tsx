// Speed-limit signs over the tracks: round red-rimmed discs with the limit in
// the project's real-speed unit and a badge of the limit's kind.
//
// Not in the canvas yet: drawn through drei's Html, the first sign of the list
// did not appear in a trial page while the others did. To be settled in the
// view area before it is mounted.

import { Html } from '@react-three/drei';
import { useMemo } from 'react';
import type { DefinitionPath, DefinitionPort, TrackInstance } from '../bridge/types';
import { realSpeedUnit, toDisplaySpeed } from '../lib/format';
import { divergingPaths } from '../lib/trackRadius';
import { useCatalogueView } from '../stores/catalogue';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { trackSigns, type SignSpec, type SpeedLimitTable } from './geometry/signs';
import { labelPoint, toWorld, trackPathCurve, trackShape } from './geometry/track';
import { definitionOf } from './trackInstances';
import { useVisibleTracks } from './useVisibleTracks';

interface PlacedSign extends SignSpec {
  position: [number, number, number];
}

const BADGE: Record<SignSpec['kind'], string> = { track: 'T', block: 'B', turnout: 'A', project: 'P' };

function blocksByStartTrack(blocks: Record<string, unknown>): Map<number, number[]> {
  const byTrack = new Map<number, number[]>();
  for (const block of Object.values(blocks)) {
    const b = block as { id?: unknown; from?: { track?: unknown } } | null;
    if (!b || typeof b.id !== 'number' || typeof b.from?.track !== 'number') continue;
    byTrack.set(b.from.track, [...(byTrack.get(b.from.track) ?? []), b.id]);
  }
  return byTrack;
}

export function SpeedSigns() {
  const { tracks } = useVisibleTracks();
  const infra = useCatalogueView();
  const limits = useProjectStore((state) => state.infra.speedLimits) as SpeedLimitTable | undefined;
  const blocks = useProjectStore((state) => state.infra.blocks.entities);
  const metadata = useEditStore((state) => state.projectMetadata);

  const signs = useMemo(() => {
    const placed: PlacedSign[] = [];
    const starts = blocksByStartTrack(blocks);
    for (const track of Object.values(tracks) as TrackInstance[]) {
      const definition = definitionOf(track, infra);
      if (!definition) continue;
      const paths = definition.paths.map((id) => infra.paths[String(id)]).filter((p): p is DefinitionPath => !!p);
      const ports = definition.ports.map((id) => infra.ports[String(id)]).filter((p): p is DefinitionPort => !!p);
      const shape = trackShape(track);
      const curveOf = (path: DefinitionPath) => {
        const from = infra.ports[String(path.from_port)];
        const to = infra.ports[String(path.to_port)];
        return from && to ? trackPathCurve(shape, path, from, to) : null;
      };
      const diverging = divergingPaths(definition.track_type, paths, infra.ports).map((p) => p.id);
      const specs = trackSigns(track.id, limits ?? {}, starts.get(track.id) ?? [], diverging, metadata?.diverging_speed);
      if (specs.length === 0) continue;
      const label = labelPoint(paths.length > 0 ? curveOf(paths[0]) : null, ports);
      for (const spec of specs) {
        let local = null;
        if (spec.anchor.kind === 'label') {
          local = label && { ...label, y: label.y + spec.anchor.dy };
        } else {
          const pathId = spec.anchor.pathId;
          const path = paths.find((p) => p.id === pathId);
          const curve = path ? curveOf(path) : null;
          local = curve?.pointAt(spec.anchor.fraction) ?? null;
        }
        if (!local) continue;
        const world = toWorld({ ...local, heading: 0 }, track);
        if ([world.x, world.y, world.z].every(Number.isFinite)) placed.push({ ...spec, position: [world.x, world.y, world.z + 0.05] });
      }
    }

    return placed;
  }, [tracks, infra, limits, blocks, metadata?.diverging_speed]);

  const unit = realSpeedUnit(metadata);
  return (
    <>
      {signs.map((sign) => (
        <Html key={sign.testId} position={sign.position} center zIndexRange={[10, 0]}>
          <div className="fvu-speed-sign" data-testid={sign.testId} data-kind={sign.kind}>
            {Math.round(toDisplaySpeed(sign.speed, unit, { scale: metadata?.scale }))}
            <span className="fvu-speed-sign-badge">{BADGE[sign.kind]}</span>
          </div>
        </Html>
      ))}
    </>
  );
}
