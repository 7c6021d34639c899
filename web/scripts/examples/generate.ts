// Builds every example layout through a headless host with the commands the
// page sends, checks it as the page and the back end do, and saves it in
// English, then renamed in French. Files are written to a folder of the data
// folder first and copied to the output only when every example was built.

import { copyFileSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import type { SceneryObject, TrackInstance } from '../../src/bridge/types';
import { layoutIssues, usableLength } from '../../src/lib/layoutChecks';
import { drawnTrack } from '../../src/scene/drawnTracks';
import { readBoard } from '../../src/lib/baseboardCheck';
import { outlineBounds, terrainCreationGrid } from '../../src/lib/terrainGrid';
import { trackPorts } from '../../src/tools/laying/geometry';
import { fitPerspective, FOV_3D_DEGREES } from '../../src/scene/camera/cameraMath';
import { toScene } from '../../src/scene/units';
import { Builder, readCatalogue, type Catalogue, type End } from './builder';
import { Host } from './host';
import { line, type Line } from './lines';
import { layCaseLoop, layOval, type CaseLoop } from './oval';
import { Scenery } from './scenery';
import { layShelf } from './shelf';
import { layStation, type StationCurves, type StationPlan } from './station';

type Lang = 'en' | 'fr';
type Names = Record<Lang, string>;

interface Group {
  folder: string;
  name: Names;
  stems: string[];
}

export const GROUPS: Group[] = [
  {
    folder: '1-starter',
    name: { en: 'Starter oval', fr: 'Ovale pour débuter' },
    stems: ['HO-maerklin-c', 'HO-peco-code-100', 'N-fleischmann', 'N-peco-code-55', 'N-peco-code-80', 'Z-maerklin', 'Z-rokuhan'],
  },
  {
    folder: '2-station',
    name: { en: 'Station with a siding yard', fr: 'Gare et faisceau de garage' },
    stems: ['HO-maerklin-c', 'HO-peco-code-100', 'N-fleischmann', 'N-peco-code-80'],
  },
  {
    folder: '3-shelf',
    name: { en: 'Shelf layout', fr: 'Réseau sur étagère' },
    stems: ['N-fleischmann', 'N-peco-code-55'],
  },
  {
    folder: '4-case',
    name: { en: 'Layout in a case', fr: 'Réseau en valise' },
    stems: ['Z-maerklin', 'Z-rokuhan'],
  },
];

/** The tightest curve of each Z line, for the layout in a case. */
const CASE_CURVES: Record<string, { reference: string; count: number }> = {
  'Z-maerklin': { reference: '8510', count: 4 },
  'Z-rokuhan': { reference: 'R005', count: 4 },
};

/** The station layout's curves for each line: inner and outer line a track spacing apart, the branch one more outside. */
const STATION_CURVES: Record<string, StationCurves> = {
  'HO-maerklin-c': { inner: { reference: '24130', count: 6 }, outer: { reference: '24230', count: 6 }, branch: { reference: '24330', count: 6 } },
  'HO-peco-code-100': { inner: { reference: 'ST-226', count: 4 }, outer: { reference: 'ST-231', count: 4 }, branch: { reference: 'ST-235', count: 8 } },
  'N-fleischmann': { inner: { reference: '22222', count: 6 }, outer: { reference: '22223', count: 6 }, branch: { reference: '22224', count: 6 } },
  'N-peco-code-80': { inner: { reference: 'ST-15', count: 4 }, outer: { reference: 'ST-17', count: 4 }, branch: { reference: 'ST-19', count: 4 } },
};
/** Platform length (mm) of the station layout: a locomotive and three wagons. */
const PLATFORM_MM: Record<string, number> = { HO: 640, N: 350 };
/** The terminus' tracks (mm): a locomotive and two wagons. */
const TERMINUS_MM: Record<string, number> = { HO: 480, N: 270 };
/** The steepest grade of the branch (a fraction), under the project's default limit. */
const BRANCH_GRADE = 0.024;

const BLOCK_NAMES: Record<string, Names> = {
  Station: { en: 'Station', fr: 'Gare' },
  Loop: { en: 'Passing loop', fr: 'Voie d’évitement' },
  'Far side': { en: 'Far side', fr: 'Voie du fond' },
  Siding: { en: 'Siding', fr: 'Voie de garage' },
  Tunnel: { en: 'Tunnel', fr: 'Tunnel' },
  'Yard 1': { en: 'Yard 1', fr: 'Faisceau 1' },
  'Yard 2': { en: 'Yard 2', fr: 'Faisceau 2' },
  'Yard 3': { en: 'Yard 3', fr: 'Faisceau 3' },
  Line: { en: 'Line', fr: 'Pleine voie' },
  Headshunt: { en: 'Headshunt', fr: 'Tiroir' },
  Industry: { en: 'Industry siding', fr: 'Embranchement' },
  'Platform 1': { en: 'Platform 1', fr: 'Voie 1' },
  'Platform 2': { en: 'Platform 2', fr: 'Voie 2' },
  'Platform 3': { en: 'Platform 3', fr: 'Voie 3' },
  Branch: { en: 'Branch line', fr: 'Ligne secondaire' },
  'Terminus 1': { en: 'Terminus 1', fr: 'Terminus 1' },
  'Terminus 2': { en: 'Terminus 2', fr: 'Terminus 2' },
  'Outer line': { en: 'Outer line', fr: 'Voie extérieure' },
  'Inner line': { en: 'Inner line', fr: 'Voie intérieure' },
};

const LEVEL_NAMES: Record<string, Names> = {
  Ground: { en: 'Ground', fr: 'Sol' },
  Terminus: { en: 'Terminus', fr: 'Gare terminus' },
};

const LOCO_NAMES: Names[] = [
  { en: 'Shunter', fr: 'Locotracteur' },
  { en: 'Express', fr: 'Rapide' },
];
const TRAIN_NAMES: Names[] = [
  { en: 'Local train', fr: 'Omnibus' },
  { en: 'Goods train', fr: 'Train de marchandises' },
];

/** Station length (mm) each scale's starter aims at: a locomotive and two short wagons. */
const STATION_MM: Record<string, number> = { HO: 560, N: 320, Z: 220 };
/** The layout view's shape on a usual window, for the stored camera. */
const VIEW_ASPECT = 1.7;
/** Space between the tracks and the board's edge (mm). */
const BOARD_SPACE_MM: Record<string, number> = { HO: 120, N: 80, Z: 60 };

interface Built {
  scenery?: { id: number; en: string; fr: string }[];
  levels?: { id: number; key: string; altitude: number }[];
  blocks: { id: number; key: string }[];
  locos: { id: number; train: number; index: number }[];
}

/** The railway's box in the plan: every track's ports (mm). */
function trackBounds(tracks: TrackInstance[], infra: Catalogue) {
  const points = tracks.flatMap((t) => trackPorts(t, infra).map((p) => ({ x: p.x, y: p.y })));
  return outlineBounds(points);
}

/** A track's first path and its usable length (a flexible track's own length). */
function firstPath(b: Builder, track: number): { id: number; from: number; to: number; length: number } {
  const drawn = drawnTrack(b.tracks[String(track)], b.catalogueView());
  if (!drawn) throw new Error(`track ${track} cannot be drawn`);
  const path = drawn.paths[0];
  return { id: path.id, from: path.from_port, to: path.to_port, length: usableLength(drawn, 0) };
}

/** Two sensors in a block, one near each end, each over a quarter of its end track. */
async function sensorsFor(host: Host, b: Builder, block: { id: number; from: End; to: End }, next: () => { address: number; input: number }) {
  const single = block.from.track === block.to.track;
  for (const [end, atStart] of [
    [block.from, true],
    [block.to, false],
  ] as const) {
    const path = firstPath(b, end.track);
    // Fractions along the block's way on this track, near the block's end.
    let [p, q] = single ? (atStart ? [0.05, 0.3] : [0.7, 0.95]) : atStart ? [0.1, 0.4] : [0.6, 0.9];
    // The block runs along the path from its from-port when it enters there (or leaves by its to-port).
    const along = atStart ? path.from === end.port : path.to === end.port;
    if (!along) [p, q] = [1 - q, 1 - p];
    const pos = (f: number) => ({ track_id: end.track, path_id: path.id, abscissa: Math.round(f * path.length * 10) / 10 });
    await host.invoke('create_sensor', { address: { type: 'RBus', ...next() }, isInverted: false, from: pos(p), to: pos(q), blockId: block.id });
  }
}

async function buildStarter(host: Host, b: Builder, l: Line): Promise<Built> {
  const oval = await layOval(b, l, { x: 0, y: 0, rot: 0 }, STATION_MM[l.scale]);
  return furnish(host, b, l, oval.blocks, 1);
}

/** The starter's village inside the oval: a wooded hill in one end, houses along a road. */
async function dressStarter(host: Host, b: Builder, relief: Relief, scenery: Scenery): Promise<void> {
  const box = trackBounds(b.placed(), b.catalogueView());
  const radius = box.maxY / 2;
  const straight = box.maxX - box.minX - 2 * radius;
  const k = scenery.size(1);
  await hill(host, relief, { x: 0, y: radius }, radius * 0.6, 70 * k);
  for (const [i, a] of [0, 1.3, 2.5, 3.8, 5.0].entries()) {
    await scenery.tree({ x: Math.cos(a) * radius * 0.3, y: radius + Math.sin(a) * radius * 0.3 }, i % 2 ? 'Deciduous' : 'Conifer', 110 + 15 * i, 11 + i);
  }
  const roadY = radius * 0.75;
  const from = Math.max(0.15 * straight, 0.7 * radius);
  const to = 0.85 * straight;
  await scenery.road([
    { x: from, y: roadY },
    { x: to, y: roadY },
  ]);
  await scenery.fence([
    { x: from, y: roadY - 30 * k },
    { x: to, y: roadY - 30 * k },
  ]);
  const houses = [
    { en: 'Bakery', fr: 'Boulangerie', wall: '#e8dcc0', roof: '#8b3a2e' },
    { en: 'Post office', fr: 'Bureau de poste', wall: '#d9c9a3', roof: '#5b4a42' },
    { en: 'Café', fr: 'Café', wall: '#f0e6d2', roof: '#7a2e22' },
  ];
  const y = roadY + 22 * k + 10 * k + 40 * k;
  for (const [i, h] of houses.entries()) {
    const x = from + ((i + 0.5) / houses.length) * (to - from);
    await scenery.house({ x, y }, 0, { en: h.en, fr: h.fr }, { wall: h.wall, roof: h.roof, floors: i === 1 ? 3 : 2 });
  }
  await scenery.tree({ x: straight, y: radius }, 'Poplar', 140, 31);
  await scenery.tree({ x: straight + 0.25 * radius, y: radius * 1.15 }, 'Deciduous', 120, 32);
}

/** The case's hill over the far side, the tunnel through it, a cottage and trees on the near side. */
async function dressCase(host: Host, b: Builder, relief: Relief, scenery: Scenery, loop: CaseLoop): Promise<void> {
  const box = trackBounds(b.placed(), b.catalogueView());
  const radius = box.maxY / 2;
  const middleX = (box.minX + box.maxX) / 2;
  await hill(host, relief, { x: middleX, y: box.maxY }, radius * 1.1, 55);
  await host.invoke('set_track_structures', { tracks: loop.farTracks, choice: 'Tunnel' });
  for (const [i, dx] of [-0.8, -0.35, 0.3, 0.75].entries()) {
    await scenery.tree({ x: middleX + dx * radius, y: box.maxY - 0.45 * radius + (i % 2) * 12 }, i % 2 ? 'Deciduous' : 'Conifer', 120 + 20 * i, 41 + i);
  }
  await scenery.house({ x: middleX, y: radius * 0.55 }, 0, { en: 'Station house', fr: 'Bâtiment voyageurs' }, { wall: '#e6d3b3', roof: '#6b3a2a', width: 130 });
}

/**
 * The branch's climb: a gentler stretch at each end at half the grade (so no
 * joint changes the grade by more than half of it), the steady grade between;
 * the terminus level. Returns the terminus' altitude (mm).
 */
async function gradeBranch(host: Host, b: Builder, plan: StationPlan): Promise<number> {
  const lengths: number[] = [];
  for (const part of plan.ramp) lengths.push(((await host.invoke('plan_ramp', { ids: part.tracks })) as unknown as { length: number }).length);
  const [ease1, steady, ease2] = lengths;
  const run = ease1 / 2 + steady + ease2 / 2;
  const height = Math.floor(BRANCH_GRADE * run);
  const grade = height / run;
  const round3 = (v: number) => Math.round(v * 1000) / 1000;
  const marks = [0, round3((grade * ease1) / 2), round3(grade * (ease1 / 2 + steady)), height];
  for (const [i, part] of plan.ramp.entries()) {
    const reply = (await host.invoke('create_ramp', { ids: part.tracks, startAltitude: marks[i], endAltitude: marks[i + 1] })) as unknown as { start: End };
    // A single track is graded along its path, which may run the other way.
    if (reply.start.track !== part.entry.track || reply.start.port !== part.entry.port) {
      await host.invoke('create_ramp', { ids: part.tracks, startAltitude: marks[i + 1], endAltitude: marks[i] });
    }
  }
  await host.invoke('set_tracks_altitude', { ids: plan.terminus, altitude: height });
  await b.reload();
  return height;
}

/** The station's town in front, a village inside the oval, the river under the east end, a wooded hill in the back corner. */
async function dressStation(host: Host, b: Builder, relief: Relief, scenery: Scenery, plan: StationPlan): Promise<void> {
  const k = scenery.size(1);
  const { x0, y0, y1 } = relief.outline;
  const r = plan.innerRadius;
  const east = plan.east;
  // The river runs from the front edge to the back under the three curves of the east end.
  const riverX = east + 0.55 * r;
  await scenery.river([
    { x: riverX + 0.12 * r, y: y0 },
    { x: riverX - 0.05 * r, y: (y0 + y1) / 2 },
    { x: riverX + 0.08 * r, y: y1 },
  ]);
  // The station building on the platform side, the road, the houses across it.
  const front = plan.front;
  const roadY = front - 147 * k;
  await scenery.house({ x: east * 0.45, y: front - 70 * k }, 0, { en: 'Station', fr: 'Gare' }, { wall: '#e6d3b3', roof: '#6b3a2a', width: 220, floors: 2 });
  await scenery.road([
    { x: x0 + 40 * k, y: roadY },
    { x: riverX - 90 * k, y: roadY },
  ]);
  const houses = [
    { en: 'Hotel', fr: 'Hôtel', wall: '#efe3c8', roof: '#7a2e22', floors: 3, width: 140 },
    { en: 'Bakery', fr: 'Boulangerie', wall: '#e8dcc0', roof: '#8b3a2e', floors: 2, width: 100 },
    { en: 'Post office', fr: 'Bureau de poste', wall: '#d9c9a3', roof: '#5b4a42', floors: 2, width: 120 },
    { en: 'Café', fr: 'Café', wall: '#f0e6d2', roof: '#6b3a2a', floors: 2, width: 100 },
  ];
  for (const [i, h] of houses.entries()) {
    const x = east * (0.12 + (0.7 * (i + 0.5)) / houses.length);
    await scenery.house({ x, y: roadY - 77 * k }, 0, { en: h.en, fr: h.fr }, { wall: h.wall, roof: h.roof, floors: h.floors, width: h.width });
  }
  // Inside the oval, between the station and the yard: a lane with two cottages, a fence along the yard.
  const yardY = plan.yardY;
  const laneY = yardY * 0.45;
  await scenery.road([
    { x: east * 0.2, y: laneY },
    { x: east * 0.8, y: laneY },
  ]);
  await scenery.fence([
    { x: east * 0.25, y: yardY - 30 * k },
    { x: east * 0.75, y: yardY - 30 * k },
  ]);
  await scenery.house({ x: east * 0.35, y: laneY + 65 * k }, 0, { en: 'Cottage', fr: 'Maisonnette' }, { wall: '#e9e0cf', roof: '#5b4a42', floors: 1, width: 90 });
  await scenery.house({ x: east * 0.62, y: laneY + 65 * k }, 0, { en: 'Farmhouse', fr: 'Ferme' }, { wall: '#ddd0b4', roof: '#7a4a2e', floors: 2, width: 120 });
  // A wooded hill in the back corner beyond the west curves, as large as the corner allows.
  const ports = b.placed().flatMap((t) => trackPorts(t, b.catalogueView()));
  const corner = { x: x0, y: y1 };
  const room = Math.min(...ports.map((p) => Math.hypot(p.x - corner.x, p.y - corner.y))) - 60 * k;
  await hill(host, relief, corner, room, 60 * k);
  for (const [j, f] of [0.2, 0.4, 0.55, 0.7].entries()) {
    const a = (Math.PI / 2) * (0.15 + 0.23 * j);
    await scenery.tree({ x: corner.x + Math.cos(a) * room * f, y: corner.y - Math.sin(a) * room * f }, j % 2 ? 'Deciduous' : 'Conifer', 120 + 20 * j, 71 + j);
  }
  for (const [i, at] of [
    { x: riverX + 75 * k, y: front - 60 * k },
    { x: riverX - 75 * k, y: front - 240 * k },
    { x: riverX - 75 * k, y: r },
    { x: riverX + 80 * k, y: y1 - 45 * k },
  ].entries()) {
    await scenery.tree(at, i % 2 ? 'Poplar' : 'Deciduous', 140, 81 + i);
  }
}

/** The shelf's town in front of the station and a works by the industry siding. */
async function dressShelf(b: Builder, scenery: Scenery): Promise<void> {
  const box = trackBounds(b.placed(), b.catalogueView());
  const k = scenery.size(1);
  const front = box.minY - 5 * k;
  await scenery.house({ x: 900, y: front - 35 * k }, 0, { en: 'Station house', fr: 'Bâtiment voyageurs' }, { wall: '#e6d3b3', roof: '#6b3a2a', width: 150 });
  await scenery.house({ x: box.maxX - 200, y: front - 35 * k }, 0, { en: 'Works', fr: 'Usine' }, { wall: '#9a8f84', roof: '#4a4a4a', width: 220, floors: 1 });
  for (const [i, x] of [-700, -520, -300, 300, 520].entries()) {
    await scenery.tree({ x, y: front - 30 * k - (i % 2) * 20 * k }, i % 2 ? 'Deciduous' : 'Poplar', 130, 61 + i);
  }
}

/** The settings of an example's locomotive `index`, named in a language. */
function locomotive(l: Line, index: number, lang: Lang) {
  return {
    name: LOCO_NAMES[index][lang],
    address: 3 + index,
    forwardDirection: true,
    scale: l.scale,
    speedSteps: 28,
    maxSpeed: l.loco.maxSpeed,
    calibrationTable: [],
    functions: [{ f_num: 0, label: lang === 'en' ? 'Lights' : 'Feux', func_type: 'Toggle' as const, icon: 'Lightbulb', show_number: true }],
    representation: { type: 'Default' as const, color: l.loco.color },
    lengthMm: l.loco.lengthMm,
    decoderReversed: false,
    gradeSensitivity: 5,
  };
}

/** Actuator addresses, blocks with their sensors, and the trains placed. */
async function furnish(host: Host, b: Builder, l: Line, blocks: { name: string; from: End; to: End }[], trains: number): Promise<Built> {
  const actuators = (await host.invoke('get_all_actuators')) as unknown as Record<string, unknown>[];
  let address = 1;
  for (const actuator of actuators) {
    const a = actuator as { id: number; kind: 'Binary' | 'Discrete' | 'Mapping'; is_inverted?: boolean; mapping?: Record<string, number> };
    await host.invoke('configure_actuator', {
      id: a.id,
      label: `W${address}`,
      address,
      kind: a.kind,
      isInverted: a.is_inverted ?? false,
      mapping: a.mapping ?? {},
      commit: true,
    });
    address += 1;
  }
  const built: Built = { blocks: [], locos: [] };
  let sensor = 0;
  const nextSensor = () => {
    const n = sensor;
    sensor += 1;
    return { address: 1 + Math.floor(n / 8), input: 1 + (n % 8) };
  };
  for (const block of blocks) {
    const id = await host.invoke('create_block', { name: BLOCK_NAMES[block.name].en, from: block.from, to: block.to });
    built.blocks.push({ id, key: block.name });
    await sensorsFor(host, b, { id, from: block.from, to: block.to }, nextSensor);
  }
  for (let i = 0; i < trains; i += 1) {
    const id = await host.invoke('create_locomotive', locomotive(l, i, 'en'));
    const all = (await host.invoke('get_all_trains')) ?? [];
    const train = all.find((t) => JSON.stringify(t).includes(`"id":${id},`) && (t as { composition?: unknown[] }).composition?.some((v) => (v as { id?: number }).id === id));
    if (!train) throw new Error('the new locomotive has no train');
    await host.invoke('set_train_name', { trainId: train.id, name: TRAIN_NAMES[i].en });
    // Whole on the longest track of its block, facing the block's far end.
    const block = blocks[i];
    const blockId = built.blocks[i].id;
    const inBlock = (await host.invoke('get_block_tracks', { id: blockId })) as number[];
    const connections = b.catalogueView().connections;
    let best: { track: number; exit: number; path: ReturnType<typeof firstPath> } | null = null;
    for (const [k, track] of inBlock.entries()) {
      const next = inBlock[k + 1];
      const exit = next === undefined ? block.to.port : connections.flatMap(([x, y]) => (x.track === track && y.track === next ? [x.port] : y.track === track && x.track === next ? [y.port] : []))[0];
      const path = firstPath(b, track);
      if (!best || path.length > best.path.length + 1e-6) best = { track, exit, path };
    }
    if (!best || best.path.length < l.loco.lengthMm + 10) throw new Error(`block ${block.name} has no track long enough for its train`);
    const forward = best.path.to === best.exit;
    // The locomotive's middle on the track's middle; the train's head is found ahead of it.
    const middle = best.path.length / 2;
    await host.invoke('assign_locomotive', { locoId: id, pos: { track_id: best.track, path_id: best.path.id, abscissa: Math.round(middle * 10) / 10 }, forward });
    const placed = ((await host.invoke('get_all_trains')) ?? []).find((t) => t.id === train.id) as unknown as { overhangs_block?: boolean } | undefined;
    if (!placed || placed.overhangs_block) throw new Error(`${TRAIN_NAMES[i].en} does not stand whole in ${block.name}`);
    built.locos.push({ id, train: train.id, index: i });
  }
  return built;
}

async function rename(host: Host, built: Built, group: Group, l: Line, lang: Lang): Promise<void> {
  await host.invoke('update_project_metadata', { name: group.name[lang], scale: l.scale, unit: 'Mm', speedUnit: 'KmH' });
  for (const block of built.blocks) await host.invoke('update_block_name', { id: block.id, name: BLOCK_NAMES[block.key][lang] });
  for (const loco of built.locos) {
    await host.invoke('update_locomotive', { id: loco.id, ...locomotive(l, loco.index, lang) });
    await host.invoke('set_train_name', { trainId: loco.train, name: TRAIN_NAMES[loco.index][lang] });
  }
  for (const level of built.levels ?? []) await host.invoke('update_level', { id: level.id, name: LEVEL_NAMES[level.key][lang], altitude: level.altitude });
  const objects = ((await host.invoke('get_scenery')) as unknown as { objects: { entities: Record<string, SceneryObject> } }).objects.entities;
  for (const named of built.scenery ?? []) {
    await host.invoke('update_scenery_object', { object: { ...objects[String(named.id)], name: named[lang] } });
  }
}

/** The board around the railway, the relief over it, the camera framing it. */
async function board(host: Host, b: Builder, l: Line, frame: { space: number; front?: number; margin?: number } = { space: BOARD_SPACE_MM[l.scale] }): Promise<Relief> {
  const box = trackBounds(b.placed(), b.catalogueView());
  const space = frame.space;
  const round = (v: number, up: boolean) => (up ? Math.ceil(v / 10) * 10 : Math.floor(v / 10) * 10);
  const x0 = round(box.minX - space, false);
  const y0 = round(box.minY - (frame.front ?? space), false);
  const x1 = round(box.maxX + space, true);
  const y1 = round(box.maxY + space, true);
  const outline = [
    { x: x0, y: y0 },
    { x: x1, y: y0 },
    { x: x1, y: y1 },
    { x: x0, y: y1 },
  ];
  await host.invoke('set_baseboard', {
    baseboard: { outline, template: { type: 'Rectangle', origin: { x: x0, y: y0 }, width: x1 - x0, depth: y1 - y0 }, ...(frame.margin === undefined ? {} : { margin: frame.margin }), edge_margins: [] },
  });
  const grid = terrainCreationGrid(outlineBounds(outline));
  await host.invoke('create_terrain', { origin: grid.origin, cellSize: grid.cellSize, cols: grid.cols, rows: grid.rows });
  const relief: Relief = { grid, outline: { x0, y0, x1, y1 } };
  // The 3D camera looks at the whole board from its front edge, 50° down, as the view's fit would place it.
  const down = (50 * Math.PI) / 180;
  const orientation = {
    forward: { x: 0, y: Math.cos(down), z: -Math.sin(down) },
    right: { x: 1, y: 0, z: 0 },
    up: { x: 0, y: Math.sin(down), z: Math.cos(down) },
  };
  const corners = outline.map((p) => [toScene(p.x), toScene(p.y), 0]);
  const fit = fitPerspective(corners, orientation, FOV_3D_DEGREES, VIEW_ASPECT)!;
  const round3 = (v: number) => Math.round(v * 1000) / 1000;
  await host.invoke('set_camera_state', {
    cameraState: {
      is_3d: true,
      position: [round3(fit.position.x), round3(fit.position.y), round3(fit.position.z)],
      target: [round3(fit.target.x), round3(fit.target.y), round3(fit.target.z)],
      zoom: 1,
    },
  });
  return relief;
}

export interface Relief {
  grid: ReturnType<typeof terrainCreationGrid>;
  /** The board's corners (mm). */
  outline: { x0: number; y0: number; x1: number; y1: number };
}

/** A round hill raised on the relief: `height` mm at its middle, falling to 0 at `radius` (a smooth bell). */
export async function hill(host: Host, relief: Relief, centre: { x: number; y: number }, radius: number, height: number): Promise<void> {
  const { origin, cellSize, cols, rows } = relief.grid;
  const col0 = Math.max(0, Math.floor((centre.x - radius - origin.x) / cellSize));
  const row0 = Math.max(0, Math.floor((centre.y - radius - origin.y) / cellSize));
  const col1 = Math.min(cols - 1, Math.ceil((centre.x + radius - origin.x) / cellSize));
  const row1 = Math.min(rows - 1, Math.ceil((centre.y + radius - origin.y) / cellSize));
  const w = col1 - col0 + 1;
  const h = row1 - row0 + 1;
  const bytes = Buffer.alloc(2 * w * h);
  for (let r = 0; r < h; r += 1) {
    for (let c = 0; c < w; c += 1) {
      const x = origin.x + (col0 + c) * cellSize;
      const y = origin.y + (row0 + r) * cellSize;
      const d = Math.hypot(x - centre.x, y - centre.y) / radius;
      const z = d >= 1 ? 0 : height * 0.5 * (1 + Math.cos(Math.PI * d));
      bytes.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(z * 10))), 2 * (r * w + c));
    }
  }
  await host.invoke('apply_terrain_patch', { col: col0, row: row0, cols: w, rows: h, heights: bytes.toString('base64') });
}

/** What the page's checks and the back end's audit find: both must be empty. */
async function check(host: Host, b: Builder, name: string): Promise<void> {
  const metadata = (await host.invoke('get_project_metadata')) as unknown as Record<string, unknown>;
  const boardRecord = await host.invoke('get_baseboard');
  const tracks: Record<string, TrackInstance> = {};
  for (const t of (await host.invoke('get_all_tracks')) as TrackInstance[]) tracks[String(t.id)] = t;
  const issues = layoutIssues({ tracks, infra: b.catalogueView(), metadata, board: readBoard(boardRecord) });
  if (issues.length > 0) throw new Error(`${name}: the layout checks find ${JSON.stringify(issues)}`);
  const audit = await host.invoke('audit_infrastructure');
  if (Array.isArray(audit) && audit.length > 0) throw new Error(`${name}: the audit finds ${JSON.stringify(audit)}`);
}

async function buildOne(host: Host, catalogue: Catalogue, group: Group, stem: string, staging: string): Promise<void> {
  const l = line(stem);
  await host.invoke('new_project');
  await host.invoke('update_project_metadata', { name: group.name.en, scale: l.scale, unit: 'Mm', speedUnit: 'KmH' });
  const b = new Builder(host, catalogue, l.vendor, l.series);
  const scenery = new Scenery(host, l.scale);
  let built: Built;
  switch (group.folder) {
    case '1-starter': {
      built = await buildStarter(host, b, l);
      const relief = await board(host, b, l);
      await dressStarter(host, b, relief, scenery);
      break;
    }
    case '2-station': {
      const plan = await layStation(b, l, STATION_CURVES[stem], PLATFORM_MM[l.scale], TERMINUS_MM[l.scale]);
      const height = await gradeBranch(host, b, plan);
      built = await furnish(host, b, l, plan.blocks, 2);
      built.levels = [
        { id: await host.invoke('create_level', { name: LEVEL_NAMES.Ground.en, altitude: 0 }), key: 'Ground', altitude: 0 },
        { id: await host.invoke('create_level', { name: LEVEL_NAMES.Terminus.en, altitude: height }), key: 'Terminus', altitude: height },
      ];
      const relief = await board(host, b, l, { space: BOARD_SPACE_MM[l.scale], front: scenery.size(300) });
      await dressStation(host, b, relief, scenery, plan);
      break;
    }
    case '3-shelf': {
      const shelf = await layShelf(b, l, { x: 0, y: 0 }, 30);
      built = await furnish(host, b, l, shelf.blocks, 1);
      await board(host, b, l, { space: 120 });
      await dressShelf(b, scenery);
      break;
    }
    case '4-case': {
      const loop = await layCaseLoop(b, l, { x: 0, y: 0, rot: 0 }, CASE_CURVES[stem], 165);
      loop.blocks[2].name = 'Tunnel';
      built = await furnish(host, b, l, loop.blocks, 1);
      const relief = await board(host, b, l, { space: 25, margin: 10 });
      await dressCase(host, b, relief, scenery, loop);
      break;
    }
    default:
      throw new Error(`no design for ${group.folder}`);
  }
  built.scenery = scenery.named;
  await check(host, b, `${group.folder}/${stem}`);
  await host.invoke('set_interaction_mode', { mode: 'Edit' });
  await host.invoke('set_execution_mode', { mode: 'Simulation' });
  for (const lang of ['en', 'fr'] as const) {
    await rename(host, built, group, l, lang);
    const path = join(staging, lang, group.folder, `${stem}.fvx`);
    mkdirSync(dirname(path), { recursive: true });
    await host.invoke('save_project', { path });
  }
}

function filesUnder(folder: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) out.push(...filesUnder(path));
    else out.push(path);
  }
  return out;
}

export interface Options {
  host: string;
  out: string;
  /** Only the examples whose name ("1-starter/HO-maerklin-c") starts with this. */
  only?: string;
}

export async function generate(options: Options): Promise<string[]> {
  const host = await Host.start(options.host);
  try {
    const catalogue = await readCatalogue(host);
    const staging = join(host.dataDir, 'examples');
    for (const group of GROUPS) {
      for (const stem of group.stems) {
        const name = `${group.folder}/${stem}`;
        if (options.only && !name.startsWith(options.only)) continue;
        await buildOne(host, catalogue, group, stem, staging);
      }
    }
    const written: string[] = [];
    for (const file of filesUnder(staging)) {
      const target = join(options.out, relative(staging, file));
      mkdirSync(dirname(target), { recursive: true });
      copyFileSync(file, target);
      written.push(relative(staging, file));
    }
    return written;
  } finally {
    await host.stop();
  }
}
