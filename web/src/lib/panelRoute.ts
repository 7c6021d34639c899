// Which editor the properties panel shows, and its header: one row per case of
// what is selected or being created. The editors themselves come with their
// own screens; `editor` names the one each case opens.

import type { Block, SensorAddress, TrackDefinition, TrackInstance } from '../bridge/types';
import type { EditState } from '../stores/editStore';
import { creationModeOf, editingBlockIdOf, editingSensorIdOf } from '../stores/editStore';
import type { MirrorState } from '../stores/projectStore';
import { sensorHeader } from './blocks';
import { lengthUnit, toDisplayLength } from './format';
import { blockTitle } from './sidebarText';
import type { Translate } from './messages';

export type PanelEditor =
  | 'locomotive'
  | 'level'
  | 'scenery'
  | 'structures'
  | 'train'
  | 'track'
  | 'sensor'
  | 'block'
  | 'tracks'
  | 'travel'
  | 'project';

export interface PanelRoute {
  editor: PanelEditor;
  category: string;
  title: string;
  subtitle: string;
  /** The record the editor edits; null while creating. */
  id: number | null;
}

type Records = Record<string, Record<string, unknown>>;
type Edit = Pick<
  EditState,
  'appMode' | 'selection' | 'flow' | 'selectedTrackIds' | 'selectedSceneryIds' | 'selectedStructures' | 'projectMetadata'
>;

/** Whether the panel shows at all. */
export function panelVisible(edit: Edit): boolean {
  const creation = creationModeOf(edit.flow);
  if (edit.appMode === 'Edit') {
    return (
      edit.selection !== null ||
      creation !== null ||
      edit.selectedTrackIds.length > 0 ||
      edit.selectedSceneryIds.length > 1 ||
      edit.selectedStructures.length > 0 ||
      editingBlockIdOf(edit.flow) !== null ||
      editingSensorIdOf(edit.flow) !== null
    );
  }
  return creation === 'travelRequest' || creation === 'project' || edit.selection !== null;
}

/** The turnout's title and subtitle: its addresses when all are set, else the missing-address warning. */
export function trackHeader(
  track: Pick<TrackInstance, 'id' | 'vendor' | 'reference'>,
  definition: Pick<TrackDefinition, 'track_type'> | undefined,
  actuators: { address?: unknown }[],
  t: Translate,
): { title: string; subtitle: string } {
  const base = `${track.vendor} ${track.reference}`;
  if (definition?.track_type !== 'Turnout') return { title: t('track.title', { id: track.id }), subtitle: base };
  const title = t('track.turnout_title', { id: track.id });
  const addresses = actuators.map((actuator) => (typeof actuator.address === 'number' ? actuator.address : 0));
  const addressed = addresses.length > 0 && addresses.every((address) => address > 0);
  if (addressed) return { title: `${title} · ${t('track.title_address', { addresses: addresses.join(', ') })}`, subtitle: base };
  return { title, subtitle: `${base} · ${t('track.no_address')}` };
}

function named(record: Record<string, unknown> | undefined): string {
  return typeof record?.name === 'string' ? record.name : '';
}

export function panelRoute(edit: Edit, mirror: MirrorState, t: Translate): PanelRoute | null {
  if (!panelVisible(edit)) return null;
  const creation = creationModeOf(edit.flow);
  const route = (editor: PanelEditor, category: string, title: string, subtitle: string, id: number | null = null): PanelRoute => ({
    editor,
    category,
    title,
    subtitle,
    id,
  });

  if (creation === 'locomotive') return route('locomotive', 'loco', t('locomotive.new_title'), t('common.creation'));
  if (creation === 'travelRequest') return route('travel', 'travel', t('travel.new_title'), t('travel.subtitle'));
  if (creation === 'project') {
    const name = edit.projectMetadata?.name;
    return route('project', 'level', name ? name : t('project.settings'), t('project.subtitle'));
  }
  const editingSensor = editingSensorIdOf(edit.flow);
  const sensors = mirror.infra.sensors.entities as Records;
  const sensorRoute = (id: number | null) => {
    const flow = edit.flow;
    const pending = (flow?.kind === 'sensorCreation' || flow?.kind === 'sensorEdit') && flow.boundaries !== null;
    const address = id === null ? null : ((sensors[String(id)]?.address ?? null) as SensorAddress | null);
    const redefining = flow?.kind === 'sensorCreation' && flow.redefining !== null;
    const { title, subtitle } = sensorHeader({ id, creating: creation === 'sensor', redefining, pending, address }, t);
    return route('sensor', 'sensor', title, subtitle, id);
  };
  if (creation === 'sensor' || editingSensor !== null) return sensorRoute(editingSensor);
  const editingBlock = editingBlockIdOf(edit.flow);
  const blocks = mirror.infra.blocks.entities as Records;
  if (creation === 'block') {
    const block = editingBlock === null ? undefined : (blocks[String(editingBlock)] as unknown as Block | undefined);
    if (editingBlock === null || !block) return route('block', 'block', t('block.creation_title'), t('common.creation'), editingBlock);
    return route('block', 'block', blockTitle(block, t), t('block.redefining'), editingBlock);
  }
  if (editingBlock !== null) {
    const block = blocks[String(editingBlock)] as unknown as Block | undefined;
    return route('block', 'block', block ? blockTitle(block, t) : t('block.default_name', { id: editingBlock }), t('sidebar.blocks'), editingBlock);
  }

  const tracks = mirror.infra.tracks.entities as Records;
  const trackIds = edit.selectedTrackIds;
  if (trackIds.length > 1) return route('tracks', 'level', t('tracks_selection.title'), t('tracks_selection.count', { count: trackIds.length }));
  const selection = edit.selection ?? (trackIds.length === 1 ? { type: 'track' as const, id: trackIds[0] } : null);

  if (edit.selectedStructures.length > 0) {
    const kinds = new Set(edit.selectedStructures.map((structure) => String(structure.kind ?? '').toLowerCase()));
    const count = edit.selectedStructures.length;
    const title = kinds.size === 1 ? t(`structure.kind.${[...kinds][0]}`, { count }) : t('structure.title_many', { count });
    return route('structures', 'scenery', title, t('structure.subtitle'));
  }
  if (edit.selectedSceneryIds.length > 1) {
    return route('scenery', 'scenery', t('scenery.title_many'), t('scenery.subtitle_many', { count: edit.selectedSceneryIds.length }));
  }
  if (!selection || typeof selection.id !== 'number') return null;
  const id = selection.id;
  switch (selection.type) {
    case 'locomotive': {
      const loco = (mirror.locomotives.entities as Records)[String(id)];
      const address = loco?.address;
      return route(
        'locomotive',
        'loco',
        named(loco) || t('locomotive.default_name', { id }),
        typeof address === 'number' ? t('locomotive.subtitle', { address }) : t('locomotive.label'),
        id,
      );
    }
    case 'train': {
      const train = (mirror.trains.entities as Records)[String(id)];
      const composition = Array.isArray(train?.composition) ? (train.composition as { type?: string }[]) : [];
      const locos = composition.filter((vehicle) => vehicle.type === 'Locomotive').length;
      return route('train', 'loco', named(train) || t('train.title_default', { id }), `${t('train.label')} · ${t('train.summary_locos', { count: locos })}`, id);
    }
    case 'level': {
      const levels = (mirror.infra.levels as { entities?: Records } | undefined)?.entities ?? {};
      const level = levels[String(id)];
      const unit = lengthUnit(edit.projectMetadata);
      const altitude = typeof level?.altitude === 'number' ? level.altitude : 0;
      return route('level', 'level', named(level) || t('levels.not_found'), t('levels.subtitle', { altitude: toDisplayLength(altitude, unit), unit }), id);
    }
    case 'scenery': {
      const object = (mirror.scenery.objects?.entities as Records | undefined)?.[String(id)];
      const kind = typeof object?.kind === 'string' ? object.kind : (object?.kind as { type?: string } | undefined)?.type;
      const title = named(object) || (kind ? t(`scenery.kind.${kind}`) : t('scenery.not_found'));
      return route('scenery', 'scenery', title, t('scenery.title_many'), id);
    }
    case 'track': {
      const track = tracks[String(id)] as unknown as TrackInstance | undefined;
      if (!track) return route('track', 'switch', t('track.title', { id }), '', id);
      const definitionId = (track as { definition?: number }).definition;
      const definition = definitionId === undefined ? undefined : mirror.infra.definitions?.[String(definitionId)];
      const actuators = Object.values(mirror.infra.actuators.entities as Records).filter((actuator) => actuator.track_id === id);
      const { title, subtitle } = trackHeader(track, definition, actuators, t);
      return route('track', 'switch', title, subtitle, id);
    }
    case 'sensor':
      return sensorRoute(id);
    case 'block': {
      const block = blocks[String(id)] as unknown as Block | undefined;
      return route('block', 'block', block ? blockTitle(block, t) : t('block.default_name', { id }), t('sidebar.blocks'), id);
    }
    default:
      return null;
  }
}

/**
 * `panelRoute` and its text, kept for the last states they were worked out
 * for: the panel's two store selectors and its render ask for the route of
 * the same states several times at each change of either store, and the
 * stores hand out a new state at every change.
 */
export function panelRouteMemo(): (edit: Edit, mirror: MirrorState, t: Translate) => { route: PanelRoute | null; text: string } {
  let last: { edit: Edit; mirror: MirrorState; inputs: unknown[]; t: Translate; route: PanelRoute | null; text: string } | null = null;
  return (edit, mirror, t) => {
    if (last !== null && last.edit === edit && last.t === t && last.mirror === mirror) return last;
    const inputs = mirrorInputs(edit, mirror);
    if (last === null || last.edit !== edit || last.t !== t || !sameInputs(last.inputs, inputs)) {
      const route = panelRoute(edit, mirror, t);
      last = { edit, mirror, inputs, t, route, text: JSON.stringify(route) };
    } else last = { ...last, mirror, inputs };
    return last;
  };
}

/**
 * What `panelRoute` reads of the mirror: the maps it looks into and, of the
 * tracks, only the fields of the selected one that its header shows (a push
 * of any track, the selected one raised included, leaves the route alone).
 */
function mirrorInputs(edit: Edit, mirror: MirrorState): unknown[] {
  const { infra } = mirror;
  const selection = edit.selection ?? (edit.selectedTrackIds.length === 1 ? { type: 'track', id: edit.selectedTrackIds[0] } : null);
  const tracks = infra.tracks.entities as Records;
  const shared = [infra.sensors.entities, infra.blocks.entities, mirror.locomotives.entities, mirror.trains.entities, infra.levels, mirror.scenery.objects, infra.definitions, infra.actuators.entities];
  if (selection?.type !== 'track' || typeof selection.id !== 'number') return [...shared, tracks];
  const track = tracks[String(selection.id)] as Record<string, unknown> | undefined;
  return [...shared, track === undefined, track?.id, track?.vendor, track?.reference, track?.definition];
}

function sameInputs(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}
