// The drawn shape of each placed track, shared by everything the view lays
// along the track (strips, names, labels, signs, route tubes): its piece, its
// paths as drawn curves and its shape. Kept per track record and catalogue, so
// a push of one track recomputes that track only.

import type { DefinitionPath, DefinitionPort, TrackDefinition, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import type { Vec3 } from './geometry/curve';
import { portPose, toWorld, trackPathCurve, trackShape, type Pose, type TrackPathCurve, type TrackShape } from './geometry/track';
import { definitionOf, definitionPaths } from './trackInstances';

export interface DrawnPath {
  path: DefinitionPath;
  curve: TrackPathCurve;
}

export interface DrawnTrack {
  track: TrackInstance;
  definition: TrackDefinition;
  shape: TrackShape;
  /** Every catalogue path of the piece, in catalogue order (drawn or not). */
  paths: DefinitionPath[];
  ports: DefinitionPort[];
  /** The paths that have a curve, by path id. */
  drawn: Map<number, DrawnPath>;
}

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

const keys = new WeakMap<object, { definitions: unknown; paths: unknown; key: object }>();

/**
 * One object for as long as the catalogue's parts that shape a track stay the
 * same, whatever object carries them: what is kept per track outlives a
 * change of the joints.
 */
export function shapeKey(infra: Catalogue): object {
  let known = keys.get(infra.ports);
  if (!known || known.definitions !== infra.definitions || known.paths !== infra.paths) keys.set(infra.ports, (known = { definitions: infra.definitions, paths: infra.paths, key: {} }));
  return known.key;
}

const cache = new WeakMap<object, WeakMap<TrackInstance, DrawnTrack | null>>();

export function drawnTrack(track: TrackInstance, infra: Catalogue): DrawnTrack | null {
  const key = shapeKey(infra);
  let byTrack = cache.get(key);
  if (!byTrack) {
    byTrack = new WeakMap();
    cache.set(key, byTrack);
  }
  const known = byTrack.get(track);
  if (known !== undefined) return known;
  const result = build(track, infra);
  byTrack.set(track, result);
  return result;
}

function build(track: TrackInstance, infra: Catalogue): DrawnTrack | null {
  const definition = definitionOf(track, infra);
  if (!definition) return null;
  const shape = trackShape(track);
  const paths = definitionPaths(definition, infra);
  const ports = definition.ports.map((id) => infra.ports[String(id)]).filter((p): p is DefinitionPort => !!p);
  const drawn = new Map<number, DrawnPath>();
  for (const path of paths) {
    const from = infra.ports[String(path.from_port)];
    const to = infra.ports[String(path.to_port)];
    const curve = from && to ? trackPathCurve(shape, path, from, to) : null;
    if (curve) drawn.set(path.id, { path, curve });
  }
  return { track, definition, shape, paths, ports, drawn };
}

/** A piece-frame point of a track in the world (scene units); null when not finite. */
export function worldPoint(track: TrackInstance, local: Vec3, lift = 0): Vec3 | null {
  const world = toWorld({ ...local, heading: 0 }, track);
  const point = { x: world.x, y: world.y, z: world.z + lift };
  return Number.isFinite(point.x) && Number.isFinite(point.y) && Number.isFinite(point.z) ? point : null;
}

/** The (drawn) path of a track that starts or ends at a port. */
export function pathAtPort(drawn: DrawnTrack, portId: number): DrawnPath | null {
  for (const entry of drawn.drawn.values()) {
    if (entry.path.from_port === portId || entry.path.to_port === portId) return entry;
  }
  return null;
}

const portPoses = new WeakMap<DrawnTrack, Map<number, Pose | null>>();

/** `portPose` of a drawn track's port, from its drawn curves; kept with the drawn track. */
export function drawnPortPose(drawn: DrawnTrack, portId: number, ports: Record<string, DefinitionPort>): Pose | null {
  let known = portPoses.get(drawn);
  if (!known) {
    known = new Map();
    portPoses.set(drawn, known);
  }
  let pose = known.get(portId);
  if (pose === undefined) {
    pose = portPose(drawn.shape, portId, drawn.paths, ports, (path) => drawn.drawn.get(path.id)?.curve.base ?? null);
    known.set(portId, pose);
  }
  return pose;
}
