// The radius of a catalogue path and the diverging paths of a turnout, read
// from the ports alone so that every piece, whatever its vendor, is judged the
// same way.

import type { DefinitionPath, DefinitionPort } from '../bridge/types';

const RAD = Math.PI / 180;

/** Radius in mm of the path from port `a` to port `b`; Infinity for a straight. */
export function pathRadius(a: DefinitionPort, b: DefinitionPort): number {
  const alpha = (a.rotation + 180) * RAD; // into the piece
  const dx = b.position.x - a.position.x;
  const dy = b.position.y - a.position.y;
  const chord = Math.hypot(dx, dy);
  const along = dx * Math.cos(alpha) + dy * Math.sin(alpha);
  const lateral = Math.abs(dy * Math.cos(alpha) - dx * Math.sin(alpha));
  const m = (((b.rotation - a.rotation - 180) % 360) + 360) % 360;
  const turn = Math.min(m, 360 - m);
  if (turn > 0.5) return chord / (2 * Math.sin((turn * RAD) / 2));
  if (lateral > 0.01) return (along * along + lateral * lateral) / (4 * lateral);
  return Infinity;
}

/** Radius of a catalogue path from its ports; null when a port is unknown. */
export function catalogueRadius(path: DefinitionPath, ports: Record<string, DefinitionPort>): number | null {
  const a = ports[path.from_port];
  const b = ports[path.to_port];
  return a && b ? pathRadius(a, b) : null;
}

/**
 * The paths of a turnout that leave the through route: those tighter than the
 * widest by more than half a percent, or every curved one when the widest is
 * straight. Pieces of another type have none.
 */
export function divergingPaths(
  trackType: string,
  paths: readonly DefinitionPath[],
  ports: Record<string, DefinitionPort>,
): DefinitionPath[] {
  if (trackType !== 'Turnout') return [];
  const radii = paths.map((path) => ({ path, radius: catalogueRadius(path, ports) }));
  const known = radii.filter((r): r is { path: DefinitionPath; radius: number } => r.radius !== null);
  if (known.length === 0) return [];
  const largest = Math.max(...known.map((r) => r.radius));
  if (largest === Infinity) return known.filter((r) => Number.isFinite(r.radius)).map((r) => r.path);
  return known.filter((r) => r.radius < 0.995 * largest).map((r) => r.path);
}
