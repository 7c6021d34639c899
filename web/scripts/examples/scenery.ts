// Scenery objects as the scenery tools create them, sized for the scale
// (HO's sizes, shrunk by the ratio of the scales for N and Z).

import type { Scale, SceneryKind } from '../../src/bridge/types';
import type { Host } from './host';

const SIZE: Record<Scale, number> = { HO: 1, N: 87 / 160, Z: 87 / 220 };

type At = { x: number; y: number };
const point = (p: At) => ({ x: Math.round(p.x * 10) / 10, y: Math.round(p.y * 10) / 10, z: 0 });

export class Scenery {
  /** Every object's id with its English and French names. */
  readonly named: { id: number; en: string; fr: string }[] = [];
  private readonly k: number;

  constructor(
    private readonly host: Host,
    scale: Scale,
  ) {
    this.k = SIZE[scale];
  }

  private async create(kind: SceneryKind, at: At, rotation: number, onTerrain: boolean): Promise<number> {
    return this.host.invoke('create_scenery_object', { kind, position: { x: Math.round(at.x * 10) / 10, y: Math.round(at.y * 10) / 10 }, rotation, altitude: 0, onTerrain });
  }

  async house(at: At, rotation: number, names: { en: string; fr: string }, look: { wall: string; roof: string; floors?: number; width?: number }): Promise<void> {
    const k = this.k;
    const id = await this.create(
      {
        type: 'House',
        width: Math.round((look.width ?? 110) * k),
        depth: Math.round(80 * k),
        floors: look.floors ?? 2,
        floor_height: Math.round(32 * k),
        roof: 'Gable',
        roof_pitch: 35,
        wall_color: look.wall,
        roof_color: look.roof,
      },
      at,
      rotation,
      false,
    );
    this.named.push({ id, ...names });
  }

  async tree(at: At, variant: 'Conifer' | 'Deciduous' | 'Poplar' | 'Bush', height: number, seed: number): Promise<void> {
    const color = variant === 'Conifer' ? '#2f5d3a' : variant === 'Poplar' ? '#4f7a3a' : '#3f7f3f';
    await this.create({ type: 'Tree', variant, height: Math.round(height * this.k), color, seed }, at, 0, true);
  }

  /** A road through points given on the layout (its own frame starts at the first point). */
  async road(points: At[]): Promise<void> {
    const [first] = points;
    await this.create(
      { type: 'Road', points: points.map((p) => point({ x: p.x - first.x, y: p.y - first.y })), width: Math.round(45 * this.k), color: '#4b4f55', smooth: true, center_line: 'Dashed', edge_lines: false },
      first,
      0,
      true,
    );
  }

  /** A river through points given on the layout. */
  async river(points: At[]): Promise<void> {
    const [first] = points;
    await this.create(
      { type: 'River', points: points.map((p) => point({ x: p.x - first.x, y: p.y - first.y })), width: Math.round(80 * this.k), depth: Math.round(14 * this.k), color: '#3d6f8e', smooth: true },
      first,
      0,
      true,
    );
  }

  async fence(points: At[]): Promise<void> {
    const [first] = points;
    await this.create(
      { type: 'Fence', points: points.map((p) => point({ x: p.x - first.x, y: p.y - first.y })), style: 'Picket', height: Math.round(12 * this.k), post_spacing: Math.round(25 * this.k) },
      first,
      0,
      true,
    );
  }

  size(mm: number): number {
    return mm * this.k;
  }
}
