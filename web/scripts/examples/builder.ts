// Lays a layout through the host as the page's laying tool does: a piece is
// posed with one of its ports on a free port (the tool's own rules), placed
// with the joints the tool would make, and the next piece goes on one of its
// free ends. Flexible track is shaped with the flexible tool's arcs.

import type { DefinitionPath, DefinitionPort, FlexNode, PortReference, TrackDefinition, TrackInstance, Vendor } from '../../src/bridge/types';
import {
  freePorts,
  pieceOf,
  placeArgs,
  poseOnPort,
  trackPorts,
  turnBetween,
  type FreePort,
  type Piece,
  type Pose2,
} from '../../src/tools/laying/geometry';
import { buildArc, type Side } from '../../src/tools/flex/shape';
import { pathKey } from '../../src/scene/trackInstances';
import type { Host } from './host';

export interface Catalogue {
  definitions: Record<string, TrackDefinition>;
  paths: Record<string, DefinitionPath>;
  ports: Record<string, DefinitionPort>;
  actuators: Record<string, unknown>;
  connections: [PortReference, PortReference][];
}

/** The catalogue as the page reads it at start: every definition, its paths and its ports. */
export async function readCatalogue(host: Host): Promise<Catalogue> {
  const ids = (await host.invoke('get_track_definitions')) as unknown as number[];
  const out: Catalogue = { definitions: {}, paths: {}, ports: {}, actuators: {}, connections: [] };
  for (const id of ids) {
    const def = await host.invoke('get_track_definition', { id });
    if (!def) continue;
    out.definitions[String(def.id)] = def;
    for (const pathId of def.paths) {
      const path = await host.invoke('get_path', { id: pathId });
      if (path) out.paths[pathKey(def.id, pathId)] = path;
    }
    for (const portId of def.ports) {
      const port = await host.invoke('get_port', { id: portId });
      if (port) out.ports[String(portId)] = port;
    }
  }
  return out;
}

/** A port of a placed track: where the next piece goes. */
export type End = PortReference;

export class Builder {
  readonly tracks: Record<string, TrackInstance> = {};
  private connections: [PortReference, PortReference][] = [];
  /** One catalogue view per state of the joints, as the page's mirror gives. */
  private view: Catalogue;

  constructor(
    readonly host: Host,
    private readonly catalogue: Catalogue,
    readonly vendor: Vendor,
    readonly series: string | null,
  ) {
    this.view = catalogue;
  }

  definition(reference: string): TrackDefinition {
    const def = Object.values(this.catalogue.definitions).find(
      (d) => d.vendor === this.vendor && d.reference === reference && (this.series === null || d.series === this.series || this.vendor === 'Rokuhan'),
    );
    if (!def) throw new Error(`no piece ${this.vendor} ${reference} in the catalogue`);
    return def;
  }

  piece(reference: string): Piece {
    const piece = pieceOf(this.definition(reference).id, this.catalogue);
    if (!piece) throw new Error(`piece ${reference} has unknown ports`);
    return piece;
  }

  free(): FreePort[] {
    return freePorts(this.tracks, this.view, this.connections);
  }

  /** Where a port of a placed track stands (mm, outward heading). */
  port(end: End): FreePort {
    if (end.track === -1 && this.origin) return this.origin;
    const found = trackPorts(this.tracks[String(end.track)], this.view).find((p) => p.pr.port === end.port);
    if (!found) throw new Error(`track ${end.track} has no port ${end.port}`);
    return found;
  }

  private async refresh(id: number): Promise<void> {
    const track = await this.host.invoke('get_track', { id });
    if (!track) throw new Error(`track ${id} vanished`);
    this.tracks[String(id)] = track as TrackInstance;
    this.connections = await this.host.invoke('get_all_connections');
    this.view = { ...this.catalogue, connections: this.connections };
  }

  /** Places a piece at a pose, joined to every free port it meets (the tool's placement). */
  async placeAt(reference: string, pose: Pose2, target: End | null, movingPort: number, altitude = 0): Promise<number> {
    const piece = this.piece(reference);
    const args = placeArgs({ piece, pose, altitude, target, movingPort }, this.free());
    const id = await this.host.invoke('place_track_instance', args);
    await this.refresh(id);
    return id;
  }

  /** A first end to lay from: a point of the plan and the heading the next piece takes. */
  async start(at: { x: number; y: number }, heading: number): Promise<End> {
    this.origin = { pr: { track: -1, port: -1 }, x: at.x, y: at.y, z: 0, rot: heading };
    return { track: -1, port: -1 };
  }

  private origin: FreePort | null = null;

  /** A piece with its port `portIndex` (catalogue order) on a free end. */
  async on(end: End, reference: string, portIndex = 0): Promise<number> {
    const piece = this.piece(reference);
    const port = piece.ports[portIndex];
    const target = this.port(end);
    return this.placeAt(reference, poseOnPort(port, target), end.track === -1 ? null : end, port.id, target.z);
  }

  defOf(track: number): TrackDefinition {
    return this.definition(this.tracks[String(track)].reference);
  }

  /** A two-port piece on an end; the far end is returned. */
  async run(end: End, reference: string, portIndex = 0): Promise<End> {
    const id = await this.on(end, reference, portIndex);
    const piece = this.piece(reference);
    const near = piece.ports[portIndex].id;
    const far = piece.ports.find((p) => p.id !== near)!.id;
    return { track: id, port: far };
  }

  /** Which port of a curve turns to `side` when entered there. */
  curvePort(reference: string, side: Side): number {
    const piece = this.piece(reference);
    const [a, b] = piece.ports;
    const turn = turnBetween(a.rot, b.rot);
    return (turn > 0) === (side === 'left') ? 0 : 1;
  }

  async curve(end: End, reference: string, side: Side, count = 1): Promise<End> {
    let at = end;
    for (let i = 0; i < count; i += 1) at = await this.run(at, reference, this.curvePort(reference, side));
    return at;
  }

  async straights(end: End, references: readonly string[]): Promise<End> {
    let at = end;
    for (const reference of references) at = await this.run(at, reference, 0);
    return at;
  }

  /** A turnout's ports: the common one, the straight way's far end, the diverging way's far end. */
  turnoutPorts(reference: string): { common: number; straight: number; diverging: number } {
    const piece = this.piece(reference);
    const straightPath = piece.paths.find((p) => !piece.diverging.has(p.id))!;
    const divergingPath = piece.paths.find((p) => piece.diverging.has(p.id))!;
    const common = [straightPath.from_port, straightPath.to_port].find((p) => p === divergingPath.from_port || p === divergingPath.to_port)!;
    const far = (p: DefinitionPath) => (p.from_port === common ? p.to_port : p.from_port);
    return { common: piece.ports.findIndex((p) => p.id === common), straight: piece.ports.findIndex((p) => p.id === far(straightPath)), diverging: piece.ports.findIndex((p) => p.id === far(divergingPath)) };
  }

  /**
   * A turnout laid on an end by one of its ports ('common', 'straight' or
   * 'diverging'); its three ends by role.
   */
  async turnout(end: End, reference: string, by: 'common' | 'straight' | 'diverging'): Promise<{ id: number; common: End; straight: End; diverging: End }> {
    const roles = this.turnoutPorts(reference);
    const id = await this.on(end, reference, roles[by]);
    const piece = this.piece(reference);
    const at = (index: number): End => ({ track: id, port: piece.ports[index].id });
    return { id, common: at(roles.common), straight: at(roles.straight), diverging: at(roles.diverging) };
  }

  /** A flexible piece on an end, shaped as an arc of `radius` turning `sweep` to a side, then a straight tail. */
  async flexArc(end: End, reference: string, radius: number, side: Side, sweep: number, tail: number): Promise<End> {
    const piece = this.piece(reference);
    const id = await this.on(end, reference, 0);
    const first = piece.ports[0];
    const nodes: FlexNode[] = buildArc({ start: { x: first.x, y: first.y }, heading: first.rot + Math.PI, radius, side, sweep, tail });
    await this.host.invoke('update_flexible_track_path', { id, path: nodes, commit: true });
    await this.refresh(id);
    const far = { track: id, port: piece.ports[1].id };
    await this.joinIfMet(far);
    return far;
  }

  /** An end shaped onto another track's free end is joined to it, as the flexible tool's capture does. */
  private async joinIfMet(end: End): Promise<void> {
    const at = this.port(end);
    const met = this.free().find((p) => p.pr.track !== end.track && Math.hypot(p.x - at.x, p.y - at.y, p.z - at.z) <= 2);
    if (!met) return;
    await this.host.invoke('connect_ports', { a: end, b: met.pr });
    await this.refresh(end.track);
  }

  /** A flexible piece straight between two ends that face each other on one line. */
  async flexBetween(a: End, b: End, reference: string): Promise<number> {
    const piece = this.piece(reference);
    const from = this.port(a);
    const to = this.port(b);
    const first = piece.ports[0];
    const pose = poseOnPort(first, from);
    const id = await this.placeAt(reference, pose, a, first.id, from.z);
    // The far end in the track's frame.
    const c = Math.cos(-pose.rot);
    const s = Math.sin(-pose.rot);
    const dx = to.x - pose.x;
    const dy = to.y - pose.y;
    const local = { x: dx * c - dy * s, y: dx * s + dy * c };
    const start = { x: first.x, y: first.y };
    const length = Math.hypot(local.x - start.x, local.y - start.y);
    const dir = { x: (local.x - start.x) / length, y: (local.y - start.y) / length };
    const h = length / 3;
    const nodes: FlexNode[] = [
      { position: start, left_handle: null, right_handle: { x: start.x + dir.x * h, y: start.y + dir.y * h } },
      { position: local, left_handle: { x: local.x - dir.x * h, y: local.y - dir.y * h }, right_handle: null },
    ];
    await this.host.invoke('update_flexible_track_path', { id, path: nodes, commit: true });
    await this.refresh(id);
    const far = piece.ports[1].id;
    await this.host.invoke('connect_ports', { a: { track: id, port: far }, b });
    await this.refresh(id);
    return id;
  }

  /** Reads every placed track again (after their altitudes were set). */
  async reload(): Promise<void> {
    for (const id of Object.keys(this.tracks)) await this.refresh(Number(id));
  }

  /** Every placed track as the back end last replied it. */
  placed(): TrackInstance[] {
    return Object.values(this.tracks);
  }

  /** The catalogue with the joints as they stand now. */
  catalogueView(): Catalogue {
    return this.view;
  }
}
