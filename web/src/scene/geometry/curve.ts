// Plan curves made of straight and cubic Bézier segments, walked by arc length:
// sleepers, labels and port poses are placed at fractions of the length, so
// an equal step in the fraction must be an equal step along the track.

export interface Vec2 {
  x: number;
  y: number;
}

export interface Vec3 extends Vec2 {
  z: number;
}

export type Segment =
  | { kind: 'line'; a: Vec2; b: Vec2 }
  | { kind: 'cubic'; p0: Vec2; p1: Vec2; p2: Vec2; p3: Vec2 };

// Points per Bézier segment in the arc-length table: the error of the chord sum
// stays far below a micrometre on the tightest catalogue curves.
const CUBIC_STEPS = 64;

/** The point at t of the cubic Bézier p0 p1 p2 p3. */
export function cubicPoint(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2, t: number, out: Vec2 = { x: 0, y: 0 }): Vec2 {
  const s = 1 - t;
  const a = s * s * s;
  const b = 3 * s * s * t;
  const c = 3 * s * t * t;
  const d = t * t * t;
  out.x = a * p0.x + b * p1.x + c * p2.x + d * p3.x;
  out.y = a * p0.y + b * p1.y + c * p2.y + d * p3.y;
  return out;
}

function evaluate(segment: Segment, t: number, out: Vec2 = { x: 0, y: 0 }): Vec2 {
  if (segment.kind === 'line') {
    out.x = segment.a.x + (segment.b.x - segment.a.x) * t;
    out.y = segment.a.y + (segment.b.y - segment.a.y) * t;
    return out;
  }
  return cubicPoint(segment.p0, segment.p1, segment.p2, segment.p3, t, out);
}

function derivative(segment: Segment, t: number, out: Vec2): Vec2 {
  if (segment.kind === 'line') {
    out.x = segment.b.x - segment.a.x;
    out.y = segment.b.y - segment.a.y;
    return out;
  }
  const { p0, p1, p2, p3 } = segment;
  const s = 1 - t;
  const a = 3 * s * s;
  const b = 6 * s * t;
  const c = 3 * t * t;
  out.x = a * (p1.x - p0.x) + b * (p2.x - p1.x) + c * (p3.x - p2.x);
  out.y = a * (p1.y - p0.y) + b * (p2.y - p1.y) + c * (p3.y - p2.y);
  return out;
}

/** A chain of segments with an arc-length table; fractions are of the whole length. */
export class PlanCurve {
  readonly segments: readonly Segment[];
  readonly length: number;
  // Cumulative length at each table entry, and the (segment, parameter) there.
  private readonly table: { s: number; segment: number; t: number }[] = [];

  constructor(segments: Segment[]) {
    this.segments = segments;
    let total = 0;
    segments.forEach((segment, index) => {
      const steps = segment.kind === 'line' ? 1 : CUBIC_STEPS;
      let previous = evaluate(segment, 0);
      if (index === 0) this.table.push({ s: 0, segment: 0, t: 0 });
      for (let i = 1; i <= steps; i += 1) {
        const t = i / steps;
        const point = evaluate(segment, t);
        total += Math.hypot(point.x - previous.x, point.y - previous.y);
        this.table.push({ s: total, segment: index, t });
        previous = point;
      }
    });
    this.length = total;
  }

  /** Where fraction u falls, kept in one record: the segment and its parameter. */
  private readonly located = { segment: 0, t: 0 };

  private locate(u: number): { segment: number; t: number } {
    const target = Math.min(1, Math.max(0, u)) * this.length;
    const table = this.table;
    let lo = 0;
    let hi = table.length - 1;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (table[mid].s < target) lo = mid;
      else hi = mid;
    }
    const a = table[lo];
    const b = table[hi];
    const span = b.s - a.s;
    const k = span > 0 ? (target - a.s) / span : 0;
    // Entries of one segment interpolate their parameter; across a joint the
    // later entry belongs to the next segment and starts at its t = 0.
    this.located.segment = b.segment;
    this.located.t = a.segment === b.segment ? a.t + (b.t - a.t) * k : b.t * k;
    return this.located;
  }

  /** The point at fraction u, written into `out` (per frame, nothing made). */
  pointAt(u: number, out: Vec2 = { x: 0, y: 0 }): Vec2 {
    const { segment, t } = this.locate(u);
    return evaluate(this.segments[segment], t, out);
  }

  /**
   * `pointAt` for fractions that never go back from one call to the next: the
   * table is walked forward rather than searched for each point, which is
   * what sampling a long layout point by point costs.
   */
  walker(): (u: number, out: Vec2) => Vec2 {
    const at = this.forward();
    return (u, out) => {
      const place = at(u);
      return evaluate(place.segment, place.t, out);
    };
  }

  /**
   * The segment and its parameter at fractions that never go back: the last
   * table entry short of the target is walked to, as the search in `locate`
   * finds it. The place returned is the same object at every call.
   */
  private forward(): (u: number) => { segment: Segment; t: number } {
    const table = this.table;
    const last = table.length - 2;
    const place = { segment: this.segments[0], t: 0 };
    let lo = 0;
    return (u) => {
      const target = Math.min(1, Math.max(0, u)) * this.length;
      while (lo < last && table[lo + 1].s < target) lo += 1;
      const a = table[lo];
      const b = table[lo + 1];
      const span = b.s - a.s;
      const k = span > 0 ? (target - a.s) / span : 0;
      place.segment = this.segments[b.segment];
      place.t = a.segment === b.segment ? a.t + (b.t - a.t) * k : b.t * k;
      return place;
    };
  }

  /**
   * `pointAt` and `tangentAt` together, for fractions that never go back: one
   * walk of the table (as `walker`) gives both at each point.
   */
  sampler(): (u: number, point: Vec2, tangent: Vec2) => void {
    const at = this.forward();
    return (u, point, tangent) => {
      const { segment, t } = at(u);
      if (segment.kind === 'line') {
        const dx = segment.b.x - segment.a.x;
        const dy = segment.b.y - segment.a.y;
        point.x = segment.a.x + dx * t;
        point.y = segment.a.y + dy * t;
        const n = Math.sqrt(dx * dx + dy * dy);
        if (n < 1e-12) unitTangent(segment, t, tangent);
        else {
          tangent.x = dx / n;
          tangent.y = dy / n;
        }
        return;
      }
      const { p0, p1, p2, p3 } = segment;
      const s = 1 - t;
      const c0 = s * s * s;
      const c1 = 3 * s * s * t;
      const c2 = 3 * s * t * t;
      const c3 = t * t * t;
      point.x = c0 * p0.x + c1 * p1.x + c2 * p2.x + c3 * p3.x;
      point.y = c0 * p0.y + c1 * p1.y + c2 * p2.y + c3 * p3.y;
      const d0 = 3 * s * s;
      const d1 = 6 * s * t;
      const d2 = 3 * t * t;
      const dx = d0 * (p1.x - p0.x) + d1 * (p2.x - p1.x) + d2 * (p3.x - p2.x);
      const dy = d0 * (p1.y - p0.y) + d1 * (p2.y - p1.y) + d2 * (p3.y - p2.y);
      const n = Math.sqrt(dx * dx + dy * dy);
      if (n < 1e-12) unitTangent(segment, t, tangent);
      else {
        tangent.x = dx / n;
        tangent.y = dy / n;
      }
    };
  }

  /** Unit direction of travel at fraction u (along +x for a curve that has none), written into `out`. */
  tangentAt(u: number, out: Vec2 = { x: 0, y: 0 }): Vec2 {
    const { segment: index, t } = this.locate(u);
    return unitTangent(this.segments[index], t, out);
  }
}

/** The unit direction of travel at t on a segment (along +x where it has none), written into `out`. */
function unitTangent(segment: Segment, t: number, out: Vec2): Vec2 {
  const d = derivative(segment, t, out);
  let n = Math.hypot(d.x, d.y);
  if (n < 1e-12) {
    // A handle placed on its node: look a little further along.
    derivative(segment, Math.min(1, Math.max(0, t + (t < 0.5 ? 1e-3 : -1e-3))), d);
    n = Math.hypot(d.x, d.y);
    if (n < 1e-12) {
      out.x = 1;
      out.y = 0;
      return out;
    }
  }
  out.x = d.x / n;
  out.y = d.y / n;
  return out;
}

export const headingVector = (degrees: number): Vec2 => {
  const radians = (degrees * Math.PI) / 180;
  return { x: Math.cos(radians), y: Math.sin(radians) };
};

/** A port: its position and the heading pointing out of the piece (degrees). */
export interface PortFrame {
  position: Vec2;
  rotation: number;
}

/** Handle length of the Bézier drawn between two ports whose chord is `chord` long. */
export function handleLength(chord: number, c: number): number {
  return (chord * 2) / (3 * (1 + Math.abs(c)));
}

/**
 * The curve between two catalogue ports (scene units): a straight segment when
 * the ports face each other along their chord, else a cubic Bézier whose handles
 * leave each port inward. Null when the ports are less than 1 mm apart.
 */
export function catalogueCurve(from: PortFrame, to: PortFrame): PlanCurve | null {
  const a = from.position;
  const b = to.position;
  const chord = Math.hypot(b.x - a.x, b.y - a.y);
  if (!(chord >= 0.01)) return null;
  const dA = headingVector(from.rotation);
  const dB = headingVector(to.rotation);
  const u = { x: (b.x - a.x) / chord, y: (b.y - a.y) / chord };
  const c = u.x * dA.x + u.y * dA.y;
  const f = u.x * dB.x + u.y * dB.y;
  if (Math.abs(c + 1) < 1e-4 && Math.abs(f - 1) < 1e-4) return new PlanCurve([{ kind: 'line', a, b }]);
  const h = handleLength(chord, c);
  return new PlanCurve([
    {
      kind: 'cubic',
      p0: a,
      p1: { x: a.x - dA.x * h, y: a.y - dA.y * h },
      p2: { x: b.x - dB.x * h, y: b.y - dB.y * h },
      p3: b,
    },
  ]);
}

export interface FlexNodeFrame {
  position: Vec2;
  left_handle?: Vec2 | null;
  right_handle?: Vec2 | null;
}

/** A flexible track's chain of Béziers, node to node; a missing handle is its node. Null under two nodes. */
export function flexibleCurve(nodes: readonly FlexNodeFrame[]): PlanCurve | null {
  if (nodes.length < 2) return null;
  const segments: Segment[] = [];
  for (let i = 0; i + 1 < nodes.length; i += 1) {
    const a = nodes[i];
    const b = nodes[i + 1];
    segments.push({
      kind: 'cubic',
      p0: a.position,
      p1: a.right_handle ?? a.position,
      p2: b.left_handle ?? b.position,
      p3: b.position,
    });
  }
  return new PlanCurve(segments);
}
