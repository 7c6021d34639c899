import { describe, expect, it } from 'vitest';
import {
  applyBrush,
  base64Bytes,
  base64Into,
  tableBase64Bytes,
  bytesBase64,
  decodeTerrain,
  groundColour,
  insideMask,
  overlayColour,
  rayHit,
  readBrushSettings,
  sampleHeight,
  steppedRadius,
  storedGridSize,
  strokePatch,
  tenths,
  type BrushFrame,
  type GridSize,
} from './terrain';

const heightsText = (values: number[]) => {
  const bytes = new Uint8Array(values.length * 2);
  const view = new DataView(bytes.buffer);
  values.forEach((v, i) => view.setInt16(2 * i, v, true));
  return bytesBase64(bytes);
};
const grid = (cols: number, rows: number, cell = 10, extra: Record<string, unknown> = {}) => ({
  origin: { x: 0, y: 0 },
  cell_size: cell,
  cols,
  rows,
  heights: heightsText(new Array(cols * rows).fill(0)),
  ...extra,
});

describe('stored grid', () => {
  it.each([
    ['a small grid', grid(2, 2), true],
    ['one column', grid(1, 5), false],
    ['a cell under 2 mm', grid(3, 3, 1.5), false],
    ['a cell over 100 mm', grid(3, 3, 101), false],
    ['more than a million nodes', grid(1001, 1000), false],
    ['a million nodes', grid(1000, 1000, 100), true],
    ['no origin', { ...grid(3, 3), origin: null }, false],
  ])('%s', (_name, value, ok) => {
    expect(storedGridSize(value) !== null).toBe(ok);
  });

  it('reads tenths, a short list as 0 and ignores extra heights', () => {
    const short = decodeTerrain({ ...grid(2, 2), heights: heightsText([13, -5]) })!;
    expect(Array.from(short.heights)).toEqual([1.3, -0.5, 0, 0].map((v) => Math.fround(v)));
    const long = decodeTerrain({ ...grid(2, 2), heights: heightsText([1, 2, 3, 4, 5, 6]) })!;
    expect(long.heights).toHaveLength(4);
    expect(decodeTerrain({ ...grid(2, 2), heights: '!!not base64' })!.heights[0]).toBe(0);
  });

  it('reads the free mask bit by bit, least significant first; a short mask reads not free', () => {
    const t = decodeTerrain({ ...grid(4, 3), free: bytesBase64(new Uint8Array([0b00000001])) })!;
    expect(Array.from(t.free)).toEqual([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    const nine = decodeTerrain({ ...grid(3, 3), free: bytesBase64(new Uint8Array([0, 1])) })!;
    expect(nine.free[8]).toBe(1);
  });

  it.each([
    [1.25, 13],
    [-0.04, 0],
    [-1.25, -12],
    [5000, 32767],
    [-5000, -32768],
  ])('stores %f mm as %i', (mm, value) => {
    expect(tenths(mm)).toBe(value);
  });
});

describe('inside mask and sampling', () => {
  const size: GridSize = { origin: { x: 0, y: 0 }, cellSize: 10, cols: 11, rows: 11 };
  it('marks the nodes inside the outline, its edges included', () => {
    const triangle = [
      { x: 0, y: 0 },
      { x: 100, y: 0 },
      { x: 0, y: 100 },
    ];
    const mask = insideMask(size, triangle);
    // Row 5 (y = 50): x from 0 to 50.
    expect(Array.from(mask.slice(55, 66))).toEqual([1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0]);
    expect(insideMask(size, null).every((v) => v === 1)).toBe(true);
  });

  it('samples bilinearly, nothing outside the grid', () => {
    const small: GridSize = { origin: { x: 0, y: 0 }, cellSize: 10, cols: 2, rows: 2 };
    const h = [0, 10, 20, 30];
    expect(sampleHeight(small, h, 5, 5)).toBe(15);
    expect(sampleHeight(small, h, 10, 10)).toBe(30);
    expect(sampleHeight(small, h, 2.5, 0)).toBe(2.5);
    expect(sampleHeight(small, h, 10.01, 5)).toBeNull();
  });

  it.each([
    ['slanted onto a flat grid', { x: -50, y: 50, z: 100 }, { x: 1, y: 0, z: -1 }, { x: 50, y: 50, z: 0 }],
    ['straight down', { x: 33, y: 44, z: 500 }, { x: 0, y: 0, z: -1 }, { x: 33, y: 44, z: 0 }],
    ['missing the grid', { x: -50, y: 50, z: 100 }, { x: -1, y: 0, z: -1 }, null],
  ])('a ray %s', (_name, origin, direction, expected) => {
    const l = Math.hypot(direction.x, direction.y, direction.z);
    const d = { x: direction.x / l, y: direction.y / l, z: direction.z / l };
    const hit = rayHit(size, () => 0, { origin, direction: d }, 0, 0);
    if (expected === null) expect(hit).toBeNull();
    else {
      expect(hit!.x).toBeCloseTo(expected.x, 3);
      expect(hit!.y).toBeCloseTo(expected.y, 3);
      expect(hit!.z).toBeCloseTo(expected.z, 3);
    }
  });

  it('finds the first hill a ray meets', () => {
    // A wall 50 mm high from x = 60 on.
    const height = (x: number) => (x >= 60 ? 50 : 0);
    const hit = rayHit(size, height, { origin: { x: 0, y: 50, z: 40 }, direction: { x: 1, y: 0, z: 0 } }, 0, 50);
    expect(hit!.x).toBeCloseTo(60, 3);
  });
});

describe('brushes', () => {
  const size: GridSize = { origin: { x: 0, y: 0 }, cellSize: 10, cols: 21, rows: 21 };
  const centre = 10 * 21 + 10;
  const fresh = () => ({ heights: new Float32Array(21 * 21), free: new Uint8Array(21 * 21), inside: new Uint8Array(21 * 21).fill(1) });
  const frame = (changes: Partial<BrushFrame>): BrushFrame => ({ tool: 'terrain_raise', at: { x: 100, y: 100 }, radius: 60, strength: 1, dt: 0.05, shift: false, forced: false, ...changes });
  const hold = (state: ReturnType<typeof fresh>, f: BrushFrame, seconds: number) => {
    for (let t = 0; t < seconds - 1e-9; t += f.dt) applyBrush(size, state.heights, state.free, state.inside, f);
  };

  it('raises the centre by 1.5 × r × strength per second, the rim not at all', () => {
    const s = fresh();
    hold(s, frame({}), 1);
    expect(s.heights[centre]).toBeCloseTo(90, 3);
    expect(s.heights[10 * 21 + 16]).toBe(0);
  });

  it.each([
    ['dig', frame({ tool: 'terrain_dig' }), -90],
    ['raise with Shift digs', frame({ shift: true }), -90],
    ['dig with Shift raises', frame({ tool: 'terrain_dig', shift: true }), 90],
    // A long frame counts as 0.05 s.
    ['a slow frame is capped', frame({ dt: 1 }), 4.5],
  ])('%s', (_name, f, expected) => {
    const s = fresh();
    hold(s, f, f.dt === 1 ? 1 : 1);
    expect(s.heights[centre]).toBeCloseTo(expected, 3);
  });

  it('smooths toward the mean of the neighbours as they stood', () => {
    const s = fresh();
    s.heights[centre] = 90;
    applyBrush(size, s.heights, s.free, s.inside, frame({ tool: 'terrain_smooth', dt: 0.05, strength: 1 }));
    // Mean 10, pulled by min(1, 1 · 1 · 0.05 · 10) = 0.5.
    expect(s.heights[centre]).toBeCloseTo(50, 3);
    // Its neighbour read 90 from the start of the frame (mean 10), not the new 50.
    expect(s.heights[centre + 1]).toBeCloseTo(10 * 0.5 * (1 - 1 / 36) ** 2, 3);
  });

  it.each([
    ['a level', 200, 200],
    ['cells without a track target stay', (col: number) => (col === 10 ? 30 : null), 30],
  ])('flattens to %s', (_name, target, expected) => {
    const s = fresh();
    hold(s, frame({ tool: 'terrain_flatten', target }), 5);
    expect(s.heights[centre]).toBeCloseTo(expected, 1);
    if (typeof target === 'function') expect(s.heights[centre + 1]).toBe(0);
  });

  it('sets the free flag on a forced stroke and clears it on a plain one; outside cells are untouched', () => {
    const s = fresh();
    s.inside[centre + 1] = 0;
    applyBrush(size, s.heights, s.free, s.inside, frame({ forced: true }));
    expect(s.free[centre]).toBe(1);
    expect(s.free[centre + 1]).toBe(0);
    expect(s.heights[centre + 1]).toBe(0);
    applyBrush(size, s.heights, s.free, s.inside, frame({ at: { x: 120, y: 100 }, radius: 25 }));
    expect(s.free[centre]).toBe(0);
  });

  it('clamps to the stored range', () => {
    const s = fresh();
    s.heights[centre] = 3276;
    hold(s, frame({ radius: 500 }), 1);
    expect(s.heights[centre]).toBeCloseTo(3276.7, 3);
  });
});

describe('patch', () => {
  const size: GridSize = { origin: { x: 0, y: 0 }, cellSize: 10, cols: 3, rows: 3 };
  const stored = decodeTerrain({ ...grid(3, 3), heights: heightsText([0, 0, 0, 0, 7, 0, 0, 0, 0]), free: bytesBase64(new Uint8Array([0b100000000 >> 1])) })!;

  it('carries the painted heights in tenths and the unpainted cells as stored', () => {
    const heights = stored.heights.slice();
    const free = stored.free.slice();
    heights[0] = 1.25;
    heights[1] = -0.04;
    const patch = strokePatch(size, stored, heights, free, { col0: 0, row0: 0, col1: 1, row1: 1 })!;
    expect(patch).toMatchObject({ col: 0, row: 0, cols: 2, rows: 2 });
    const bytes = Uint8Array.from(atob(patch.heights), (ch) => ch.charCodeAt(0));
    const view = new DataView(bytes.buffer);
    expect([0, 1, 2, 3].map((i) => view.getInt16(2 * i, true))).toEqual([13, 0, 0, 7]);
    expect(Array.from(atob(patch.free), (ch) => ch.charCodeAt(0))).toEqual([0, 0, 0, 0]);
  });

  it('sends nothing for a stroke that changed nothing', () => {
    const heights = stored.heights.slice();
    heights[4] = 0.7 + 0.01;
    expect(strokePatch(size, stored, heights, stored.free.slice(), { col0: 0, row0: 0, col1: 2, row1: 2 })).toBeNull();
  });
});

describe('colours', () => {
  const hex = (rgb: number[]) => '#' + rgb.map((v) => Math.round(v * 255).toString(16).padStart(2, '0')).join('');
  it.each([
    ['flat low grass', 0, 0, '#6f9a4a'],
    ['high grass stops at 0.6 of the way', 1000, 0, hex([0x6f + (0x93 - 0x6f) * 0.6, 0x9a + (0xa3 - 0x9a) * 0.6, 0x4a + (0x5a - 0x4a) * 0.6].map((v) => v / 255))],
    ['a steep slope is earth', 0, 0.85, '#8a6a48'],
    ['a cliff is rock', 0, 1.7, '#8c8780'],
  ])('%s', (_name, height, slope, expected) => {
    expect(hex(groundColour(height, slope))).toBe(expected);
  });

  it.each([
    ['as sculpted', 0.01, false, [1, 1, 1, 0.22]],
    ['free', 0, true, [1, 214 / 255, 10 / 255, 0.9]],
    ['cut by a metre', 1000, false, [1, 0x8a / 255, 0x1f / 255, 1]],
  ] as const)('the overlay %s', (_name, d, free, expected) => {
    overlayColour(d, free).forEach((v, i) => expect(v).toBeCloseTo(expected[i], 5));
  });
});

describe('brush settings', () => {
  it.each([
    [null, { radius: 60, strength: 0.5 }],
    [{ radius: 'big', strength: 0.3 }, { radius: 60, strength: 0.3 }],
    [{ radius: 1000, strength: 0 }, { radius: 500, strength: 0.05 }],
    [{ radius: 12.6, strength: 2 }, { radius: 13, strength: 1 }],
  ])('reads %o', (stored, expected) => {
    expect(readBrushSettings(stored)).toEqual(expected);
  });

  it.each([
    [60, true, 75],
    [60, false, 48],
    [480, true, 500],
    [5, false, 5],
  ])('radius %i stepped (bigger %s) is %i', (radius, bigger, expected) => {
    expect(steppedRadius(radius, bigger)).toBe(expected);
  });
});

describe('base64', () => {
  // The table is what engines without their own decoder use; base64Bytes takes the engine's where there is one.
  const spread = Array.from({ length: 301 }, (_, i) => (i * 89) % 256);
  // An engine's own decoder into a given array, as the platform's setFromBase64: it throws on a text that is not base64.
  const engineDecoder = (decode: () => Uint8Array) => {
    const proto = Uint8Array.prototype as unknown as { setFromBase64?: (text: string) => { read: number; written: number } };
    proto.setFromBase64 = function (this: Uint8Array, text: string) {
      if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text)) throw new SyntaxError('not base64');
      const bytes = Buffer.from(text, 'base64');
      this.set(bytes.subarray(0, this.length));
      return { read: text.length, written: Math.min(bytes.length, this.length) };
    };
    try {
      return decode();
    } finally {
      delete proto.setFromBase64;
    }
  };
  describe.each([
    ['base64Bytes', base64Bytes],
    ['the table', tableBase64Bytes],
    ['into a longer array holding other bytes', (text: string) => base64Into(text, new Uint8Array(400).fill(0xee))],
    ['into an array too short', (text: string) => base64Into(text, new Uint8Array(1).fill(0xee))],
    ["into an array, by the engine's decoder", (text: string) => engineDecoder(() => base64Into(text, new Uint8Array(400).fill(0xee)))],
  ])('%s', (_name, decode) => {
    it.each([[[]], [[1]], [[1, 2]], [[1, 2, 3]], [[255, 0, 128, 7, 9]], [spread]])('reads back %o', (bytes) => {
      expect(Array.from(decode(bytesBase64(new Uint8Array(bytes))))).toEqual(bytes);
    });
    it.each(['ab$d', 'abc', 'ab$=', '$b==', 'AAAAab$d'])('reads nothing from %s', (text) => {
      expect(decode(text)).toHaveLength(0);
    });
  });
});
