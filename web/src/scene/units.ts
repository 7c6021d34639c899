// The layout view's units, height layers, track profiles and colours. Model
// lengths are millimetres; the scene works in units of 100 mm so that a
// layout of a few metres sits comfortably in three.js's default camera ranges.

import type { Scale } from '../bridge/types';

/** Millimetres → scene units. */
export const SCENE_UNIT = 0.01;

export const toScene = (mm: number): number => mm * SCENE_UNIT;
export const fromScene = (units: number): number => units / SCENE_UNIT;

/**
 * Heights added to the local altitude of what is drawn, in scene units. Things
 * that lie on one another get their own layer so that none of them flickers
 * through another at any zoom.
 */
export const HEIGHTS = {
  GROUND: 0,
  BLOCK_MAX: 0.01,
  TIE_MAX: 0.0175,
  RAIL_MAX: 0.0295,
  SENSOR_MAX: 0.03,
  TRAIN_BASE: 0.0295,
  UI_INDICATOR: 0.05,
  TRAVEL_ARROW_BASE: 0.09,
  EDITOR_UI: 0.1,
  LABELS: 0.1,
  TRAIN_LABELS: 0.4,
} as const;

export const RAIL_HEIGHT = 0.012;
export const SLEEPER_THICKNESS = 0.015;

export interface TrackProfile {
  gauge: number;
  railWidth: number;
  sleeperLength: number;
  sleeperWidth: number;
  sleeperSpacing: number;
}

const N_PROFILE: TrackProfile = {
  gauge: 0.09,
  railWidth: 0.007,
  sleeperLength: 0.15,
  sleeperWidth: 0.04,
  sleeperSpacing: 0.1,
};

function scaled(factor: number): TrackProfile {
  return {
    gauge: N_PROFILE.gauge * factor,
    railWidth: N_PROFILE.railWidth * factor,
    sleeperLength: N_PROFILE.sleeperLength * factor,
    sleeperWidth: N_PROFILE.sleeperWidth * factor,
    sleeperSpacing: N_PROFILE.sleeperSpacing * factor,
  };
}

// The other scales are drawn as N scaled by the ratio of their gauges.
export const TRACK_PROFILES: Record<Scale, TrackProfile> = {
  N: N_PROFILE,
  HO: scaled(16.5 / 9),
  Z: scaled(6.5 / 9),
};

/** A track's profile: its piece's scale, else the project's, else N. */
export function trackProfile(pieceScale: Scale | null | undefined, projectScale?: Scale | null): TrackProfile {
  const scale = pieceScale ?? projectScale ?? 'N';
  return TRACK_PROFILES[scale] ?? N_PROFILE;
}

/** Gauge of a scale over the N gauge: vehicle bodies are modelled in N and scaled by it. */
export function gaugeRatio(scale: Scale | null | undefined): number {
  return trackProfile(scale).gauge / N_PROFILE.gauge;
}

export const COLORS = {
  RAIL_BRASS: '#E1C18E',
  RAIL_BRASS_EMISSIVE: '#857042',
  // The light theme's track: brass and the highlight's cyan nearly vanish on
  // its pale ground, so its rails are dark, its sleepers mid-toned (the rails
  // stand out on them) and its active path a deep blue, each at least as far
  // from the ground as the dark theme's.
  RAIL_LIGHT_MODE: '#402c12',
  ACTIVE_PATH_LIGHT_MODE: '#00063a',
  SLEEPER: '#817365',
  SLEEPER_DARK_MODE: '#8a7058',
  IDLE: '#64748b',
  ACTIVE: '#3b82f6',
  RESERVED: '#f59e0b',
  OCCUPIED: '#ef4444',
  OCCUPIED_LIGHT: '#f87171',
  ERROR: '#dc2626',
  SELECTION: '#22d3ee',
  HIGHLIGHT: '#22d3ee',
  TRACK_SELECTION_LIGHT: '#ea580c',
  TRACK_SELECTION_DARK: '#fb923c',
  CONN_SPHERE: '#94a3b8',
  SNAP_TARGET: '#22d3ee',
  GHOST_ACTIVE: '#fbbf24',
  NODE: '#3b82f6',
  NODE_HANDLE: '#22d3ee',
  REAL_LENGTH: '#8b5cf6',
  TRAVEL: '#fbbf24',
  GIZMO_X: '#ff4060',
  GIZMO_Y: '#ffcc00',
  GIZMO_Z: '#22d3ee',
} as const;

export type HaloVariant = 'selected' | 'preview' | 'hover';

export const TRACK_HALO_LIGHT: Record<HaloVariant, string> = {
  selected: '#fed7aa',
  preview: '#ffedd5',
  hover: '#a5f3fc',
};

export const TRACK_HALO_DARK: Record<HaloVariant, string> = {
  selected: '#7c2d12',
  preview: '#4f2a1a',
  hover: '#155e75',
};

export const INTENSITY_SELECTED = 1.2;
export const INTENSITY_HOVERED = 0.5;
export const INTENSITY_NORMAL = 0.4;
export const INTENSITY_DIM = 0.2;
export const OPACITY_FADED = 0.35;

export function trackSelectionColor(dark: boolean): string {
  return dark ? COLORS.TRACK_SELECTION_DARK : COLORS.TRACK_SELECTION_LIGHT;
}

/** "#rrggbb" (or "#rgb") moved `t` of the way toward `to`, as "#rrggbb". */
export function mixColor(from: string, to: string, t: number): string {
  const a = parseHex(from);
  const b = parseHex(to);
  const k = Math.min(1, Math.max(0, t));
  const channel = (i: number) => Math.round(a[i] + (b[i] - a[i]) * k);
  return '#' + [0, 1, 2].map((i) => channel(i).toString(16).padStart(2, '0')).join('');
}

function parseHex(color: string): [number, number, number] {
  let hex = color.replace('#', '');
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join('');
  const value = Number.parseInt(hex, 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}
