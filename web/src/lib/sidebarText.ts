// What the side bar's cards say, as plain functions of the records: the train
// title and summary, the automatic-speed note, turnout paths, block states and
// sensor block names.

import type { AutoSpeed, Block, LocomotiveView, ProjectMetadata, Sensor, TrackDefinition, TrainView } from '../bridge/types';
import type { Translate } from './messages';
import { formatLength, realSpeedLabel, realSpeedUnit, toDisplaySpeed } from './format';

type Names = Record<string, { name?: string } | undefined>;

function locomotiveName(id: number, locomotives: Names): string {
  const name = locomotives[String(id)]?.name;
  return name ? name : `#${id}`;
}

/** "Crocodile + #4 · 3 wagons · 412 mm", or the off-network text. */
export function trainSummary(
  train: Pick<TrainView, 'composition' | 'length_mm' | 'status'>,
  locomotives: Names,
  metadata: Pick<ProjectMetadata, 'unit'> | null | undefined,
  t: Translate,
  language: string,
): string {
  if (train.status === 'OffNetwork') return t('train.off_network');
  const names: string[] = [];
  let wagons = 0;
  for (const vehicle of train.composition ?? []) {
    if (vehicle.type === 'Locomotive') names.push(locomotiveName(vehicle.id, locomotives));
    else wagons += 1;
  }
  const composition = t('train.composition.summary', {
    count: wagons,
    length: formatLength(train.length_mm, metadata?.unit === 'Inch' ? 'in' : 'mm', language),
  });
  return [names.join(' + '), composition].filter((part) => part !== '').join(' · ');
}

export interface AutoSpeedNote {
  key: string;
  values: { speed: number; asked: number; unit: string; name: string };
  /** What the note's link selects. */
  place: { type: 'block' | 'track'; id: number };
}

/** The note under a train whose automatic speed a limit lowers; null otherwise. */
export function autoSpeedNote(
  autoSpeed: AutoSpeed | null | undefined,
  metadata: Pick<ProjectMetadata, 'unit' | 'speed_unit' | 'scale'> | null | undefined,
  blocks: Names,
): AutoSpeedNote | null {
  const cause = autoSpeed?.cause;
  if (!autoSpeed || !cause || cause.type !== 'Limit') return null;
  const unit = realSpeedUnit(metadata);
  const shown = (mms: number) => Math.round(toDisplaySpeed(mms, unit, { scale: metadata?.scale }));
  const { source } = cause;
  const isBlock = source.type === 'Block';
  const blockName = isBlock ? blocks[String(source.id)]?.name : undefined;
  return {
    key: `train.auto_speed.explain_limit_${source.type.toLowerCase()}_${cause.ahead ? 'ahead' : 'under'}`,
    values: {
      speed: shown(autoSpeed.speed),
      // The cruise is the speed the train was asked before the limit.
      asked: shown(autoSpeed.cruise),
      unit: realSpeedLabel(unit),
      name: isBlock ? (blockName ? blockName : `#${source.id}`) : `T:${source.id}`,
    },
    place: { type: isBlock ? 'block' : 'track', id: source.id },
  };
}

export type BlockState = 'occupied' | 'reserved' | 'free';

export function blockState(block: Pick<Block, 'occupied' | 'reserved_by'>): BlockState {
  if (block.occupied) return 'occupied';
  if (block.reserved_by !== null && block.reserved_by !== undefined) return 'reserved';
  return 'free';
}

/** Who holds a reservation: the train's name, else a locomotive's with that id, else "Loco #id". */
export function reservedForName(id: number, trains: Names, locomotives: Names): string {
  const train = trains[String(id)]?.name;
  if (train) return train;
  const locomotive = locomotives[String(id)]?.name;
  if (locomotive) return locomotive;
  return `Loco #${id}`;
}

/** A train's card title: its name, else the default title with its id. */
export function trainTitle(train: Pick<TrainView, 'id' | 'name'>, t: Translate): string {
  return train.name ? train.name : t('train.title_default', { id: train.id });
}

/**
 * A path as its turnout card names it: its place (from 1) among the paths of
 * its piece, in the piece's order; the path id itself is a catalogue hash no
 * one can read. "#" and the id when the piece does not list it.
 */
export function turnoutPathLabel(definition: Pick<TrackDefinition, 'paths'> | undefined, pathId: number): string {
  const index = definition?.paths.indexOf(pathId) ?? -1;
  return index >= 0 ? String(index + 1) : `#${pathId}`;
}

export function blockTitle(block: Pick<Block, 'id' | 'name'>, t: Translate): string {
  return block.name ? block.name : t('block.default_name', { id: block.id });
}

/** The block a sensor belongs to, as its card shows it. */
export function sensorBlockLabel(sensor: Pick<Sensor, 'block_id'>, blocks: Names, t: Translate): string {
  const id = sensor.block_id;
  if (id === null || id === undefined) return t('sensor.unassigned');
  const block = blocks[String(id)];
  if (!block) return `#${id}`;
  return block.name ? block.name : t('block.default_name', { id });
}

export type { LocomotiveView };
