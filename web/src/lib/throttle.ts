// The throttle's rules as plain functions: the speed slider's scale with its
// dead zone, the gauge, what a card's status line and action button say, the
// function buttons' presses, and the floating windows' list and bounds.

import type { FloatingLocomotiveState, InteractionMode, Point, TrainStatus } from '../bridge/types';
import type { SpeedUnit } from './format';

/** Maximum speed of a locomotive that has none, mm/s. */
export const DEFAULT_MAX_SPEED_MMS = 200;

/** The locomotive's maximum speed, 200 mm/s when unset. */
export function maxSpeedOf(maxSpeed: number | null | undefined): number {
  return typeof maxSpeed === 'number' && Number.isFinite(maxSpeed) ? maxSpeed : DEFAULT_MAX_SPEED_MMS;
}

// Every rounding of the slider takes halves up; the values rounded are never negative.
const roundHalfUp = (value: number) => Math.floor(value + 0.5);

export interface SliderScale {
  /** The slider runs from −halfRange to +halfRange. */
  halfRange: number;
  /** Positions this close to the middle mean stopped. */
  deadZone: number;
}

export function sliderScale(maxSpeed: number): SliderScale {
  const halfRange = Math.max(1000, 20 * Math.ceil(Math.abs(maxSpeed) / 19));
  return { halfRange, deadZone: roundHalfUp(halfRange * 0.05) };
}

/** The slider position of a signed speed (mm/s). */
export function speedToPosition(speed: number, maxSpeed: number): number {
  if (speed === 0 || !(maxSpeed > 0)) return 0;
  const { halfRange: k, deadZone: d } = sliderScale(maxSpeed);
  return Math.sign(speed) * roundHalfUp(d + Math.min(Math.abs(speed) / maxSpeed, 1) * (k - d));
}

/** The signed speed (whole mm/s) of a slider position. */
export function positionToSpeed(position: number, maxSpeed: number): number {
  const { halfRange: k, deadZone: d } = sliderScale(maxSpeed);
  const s = Math.min(Math.abs(position), k);
  if (s <= d || !(maxSpeed > 0)) return 0;
  const r = roundHalfUp(((s - d) / (k - d)) * maxSpeed);
  return r === 0 ? 0 : Math.sign(position) * r;
}

/** Where the pressed slider's bubble stands, as a fraction of the track's width. */
export function bubbleFraction(position: number, halfRange: number): number {
  return (position + halfRange) / (2 * halfRange);
}

// ---------------------------------------------------------------- gauge

export const GAUGE_START_DEG = -220;
export const GAUGE_SWEEP_DEG = 260;

/** The needle's angle in degrees (0 pointing right, growing clockwise on screen). */
export function gaugeAngle(speed: number, maxSpeed: number): number {
  const ratio = maxSpeed > 0 ? Math.min(Math.abs(speed) / maxSpeed, 1) : 0;
  return GAUGE_START_DEG + GAUGE_SWEEP_DEG * ratio;
}

export interface GaugeSize {
  width: number;
  height: number;
  radius: number;
  ticks: number[];
}

export const FULL_GAUGE: GaugeSize = { width: 90, height: 70, radius: 35, ticks: [0, 0.25, 0.5, 0.75, 1] };
export const SMALL_GAUGE: GaugeSize = { width: 60, height: 50, radius: 25, ticks: [0, 0.5, 1] };

// ---------------------------------------------------------------- units

/** The unit label of a display speed unit; `stepLabel` is the translated steps label. */
export function speedUnitLabel(unit: SpeedUnit, stepLabel: string): string {
  switch (unit) {
    case 'Percent':
      return '%';
    case 'KmH':
      return 'km/h';
    case 'MpH':
      return 'mph';
    case 'SpeedSteps':
      return stepLabel;
    default:
      return 'mm/s';
  }
}

/** A value with its unit: steps put their unit first. */
export function withUnit(value: number, unit: SpeedUnit, label: string): string {
  return unit === 'SpeedSteps' ? `${label} ${value}` : `${value} ${label}`;
}

// ---------------------------------------------------------------- status and action

export type CardAction = 'assign' | 'cancelAssign' | 'stop' | 'reset' | null;

export interface CardStatus {
  /** A translation key, or the status text itself when `literal`. */
  label: string;
  literal: boolean;
  running: boolean;
  derailed: boolean;
  /** The derailment's reason; '' when it gave none. */
  reason: string | null;
  action: CardAction;
}

export interface CardStatusInput {
  status: TrainStatus | null | undefined;
  speed: number;
  target: number;
  appMode: InteractionMode;
  /** An active travel runs this locomotive. */
  travelling: boolean;
  /** This locomotive is the one being assigned in the view. */
  assigning: boolean;
}

export function derailmentReason(status: unknown): string | null {
  if (status === null || typeof status !== 'object') return null;
  const reason = (status as { Derailed?: unknown }).Derailed;
  return typeof reason === 'string' ? reason : '';
}

export function cardStatus(input: CardStatusInput): CardStatus {
  const { status } = input;
  const base = { running: false, derailed: false, reason: null, literal: false };
  if (status === null || status === undefined) return { ...base, label: 'locomotive.unknown', action: null };
  if (typeof status === 'object') {
    return { ...base, label: 'locomotive.derailed', derailed: true, reason: derailmentReason(status), action: 'reset' };
  }
  const running = status === 'Running' || Math.abs(input.speed) > 0.1 || Math.abs(input.target) > 0.1;
  const assignAction = (): CardAction => (input.assigning ? 'cancelAssign' : 'assign');
  if (status === 'OffNetwork') {
    return { ...base, label: 'locomotive.off_network', action: input.travelling ? null : assignAction() };
  }
  let action: CardAction = null;
  if (running) action = 'stop';
  else if (input.appMode === 'Auto' && !input.travelling) action = assignAction();
  return { ...base, label: status.toUpperCase(), literal: true, running, action };
}

// ---------------------------------------------------------------- functions

export type FunctionType = 'Toggle' | 'Momentary';
export type PadEvent = 'click' | 'down' | 'up' | 'leave' | 'cancel' | 'blur';

/**
 * What a pointer event on a function button sends: `send` is the new active
 * value, or null for nothing; `held` whether a momentary press goes on. A
 * momentary function is released however its press ends: lifted, left,
 * cancelled or lost with the window's focus.
 */
export function functionPress(type: FunctionType, event: PadEvent, active: boolean, held: boolean): { send: boolean | null; held: boolean } {
  if (type !== 'Momentary') return { send: event === 'click' ? !active : null, held: false };
  if (event === 'down') return { send: true, held: true };
  if (event === 'click') return { send: null, held };
  return held ? { send: false, held: false } : { send: null, held: false };
}

// ---------------------------------------------------------------- floating windows

export const FLOATING_WIDTH_PX = 280;
const FIRST_OFFSET_PX = 100;
const CASCADE_PX = 20;
// What must stay inside the window of a throttle: its width and a margin, and its header.
const KEEP_X_PX = 300;
const KEEP_Y_PX = 100;

type Floating = readonly FloatingLocomotiveState[];

/** The list with `id` detached at the next cascade place; null when it already floats. */
export function withDetached(list: Floating, id: number): FloatingLocomotiveState[] | null {
  if (list.some((entry) => entry.id === id)) return null;
  const offset = FIRST_OFFSET_PX + CASCADE_PX * list.length;
  return [...list, { id, position: { x: offset, y: offset } }];
}

export function withoutFloating(list: Floating, id: number): FloatingLocomotiveState[] {
  return list.filter((entry) => entry.id !== id);
}

export function withFloatingPatch(list: Floating, id: number, patch: Partial<FloatingLocomotiveState>): FloatingLocomotiveState[] {
  return list.map((entry) => (entry.id === id ? { ...entry, ...patch, id } : entry));
}

/** A window's position kept where its header can still be reached, never below 0. */
export function clampFloating(position: Point, viewport: { width: number; height: number }): Point {
  const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), Math.max(0, max));
  return { x: clamp(position.x, viewport.width - KEEP_X_PX), y: clamp(position.y, viewport.height - KEEP_Y_PX) };
}

/** The floating list as the mirror holds it, whatever arrived. */
export function floatingList(value: unknown): FloatingLocomotiveState[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is FloatingLocomotiveState =>
      entry !== null &&
      typeof entry === 'object' &&
      typeof entry.id === 'number' &&
      typeof entry.position?.x === 'number' &&
      typeof entry.position?.y === 'number',
  );
}
