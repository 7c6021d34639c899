// How the network's overlays look in each state: block and sensor strips,
// faulty-joint markers and the turnout switch pulse, and the ground's colours.

import { COLORS, INTENSITY_HOVERED, INTENSITY_SELECTED } from '../units';

export interface Glow {
  color: string;
  intensity: number;
}

export interface PickState {
  selected: boolean;
  hovered: boolean;
}

/** Block strips are 2.1 gauges wide, sensor strips half a gauge, both 1 mm thick. */
export const blockStripWidth = (gauge: number): number => gauge * 2.1;
export const sensorStripWidth = (gauge: number): number => gauge / 2;
export const STRIP_THICKNESS = 0.01;
export const BLOCK_STRIP_SEGMENTS = 40;
export const SENSOR_STRIP_SEGMENTS = 20;

export function blockStripGlow(block: { occupied: boolean; reserved: boolean } & PickState): Glow {
  if (block.selected) return { color: COLORS.SELECTION, intensity: INTENSITY_SELECTED };
  if (block.hovered) return { color: COLORS.HIGHLIGHT, intensity: INTENSITY_HOVERED };
  if (block.occupied) return { color: COLORS.OCCUPIED, intensity: 0.8 };
  if (block.reserved) return { color: COLORS.RESERVED, intensity: 0.8 };
  return { color: COLORS.IDLE, intensity: 0.4 };
}

export function sensorStripGlow(sensor: { active: boolean } & PickState): Glow {
  if (sensor.selected) return { color: COLORS.SELECTION, intensity: INTENSITY_SELECTED };
  if (sensor.hovered) return { color: COLORS.HIGHLIGHT, intensity: INTENSITY_HOVERED };
  return sensor.active ? { color: COLORS.OCCUPIED_LIGHT, intensity: 1 } : { color: COLORS.IDLE, intensity: 0.2 };
}

/** A faulty joint's marker at `seconds`: it throbs about seven times a second and needs frames while shown. */
export function faultyMarkerFrame(seconds: number): { scale: number; opacity: number; emissive: number } {
  const wave = Math.sin(15 * seconds);
  const opacity = 0.6 + 0.4 * wave;
  return { scale: 1 + 0.4 * wave, opacity, emissive: 0.5 + 0.8 * opacity };
}

export const easeOutCubic = (x: number): number => 1 - (1 - x) ** 3;

/** Smallest on-screen size of a turnout pulse, pixels. */
export const PULSE_MIN_PIXELS = 28;

/** A pulse's size: a little wider than the turnout's ports, at least 28 pixels. */
export function pulseSize(largestPortDistance: number, pixelSize: number): number {
  return Math.max(1.15 * largestPortDistance, PULSE_MIN_PIXELS * pixelSize);
}

// The second ring starts later, so that the two read as a ripple.
const SECOND_RING_DELAY = 0.3;

/** The pulse `progress` (0..1) of the way through: each ring's scale and opacity, and the disc's opacity. */
export function pulseFrame(progress: number, size: number): { rings: { scale: number; opacity: number }[]; discOpacity: number } {
  const p = Math.min(1, Math.max(0, progress));
  const ring = (phase: number) => ({ scale: size * (0.45 + 0.85 * easeOutCubic(phase)), opacity: 0.95 * (1 - phase) });
  const second = Math.max(0, (p - SECOND_RING_DELAY) / (1 - SECOND_RING_DELAY));
  return { rings: [ring(p), ring(second)], discOpacity: 0.3 * (1 - p) };
}

export interface GroundColours {
  plane: string;
  cell: string;
  section: string;
  /** Outside the baseboard the plane is dimmed toward this. */
  outside: string;
  background: string;
}

export function groundColours(dark: boolean): GroundColours {
  return dark
    ? { plane: '#333', cell: '#444', section: '#555', outside: '#111111', background: '#a5f3fc' }
    : { plane: '#f5f5f5', cell: '#aaa', section: '#999', outside: '#9ca3af', background: '#bae6fd' };
}

/** How far the plane outside the baseboard moves toward the `outside` colour. */
export const OUTSIDE_DIM = 0.45;
