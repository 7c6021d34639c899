import { describe, expect, it } from 'vitest';
import { ATLAS_GAP, atlasUv, ShelfPacker } from './nameAtlas';

describe('block names in shared pages', () => {
  it('fills rows left to right, then the next row, then a new page, never overlapping', () => {
    const packer = new ShelfPacker(100, 30);
    const slots = [40, 40, 40, 90, 10, 100, 100].map((w) => packer.place(w));
    expect(slots.map(({ page, x, y }) => [page, x, y])).toEqual([
      [0, 0, 0],
      [0, 40 + ATLAS_GAP, 0],
      // 84 + 40 > 100: the next row.
      [0, 0, 30 + ATLAS_GAP],
      [0, 0, 2 * (30 + ATLAS_GAP)],
      // A fourth row would end below 100: a new page.
      [1, 0, 0],
      [1, 0, 30 + ATLAS_GAP],
      [1, 0, 2 * (30 + ATLAS_GAP)],
    ]);
    expect(packer.pages).toBe(2);
    // Wider than a page: as wide as one.
    expect(packer.place(250).width).toBe(100);
  });

  it('maps a slot corner to its page texture coordinates, rows running bottom up', () => {
    const slot = { page: 0, x: 512, y: 0, width: 256, height: 128 };
    expect(atlasUv(slot, 1024, 0, 0)).toEqual([0.5, 0.875]);
    expect(atlasUv(slot, 1024, 1, 1)).toEqual([0.75, 1]);
  });

  it('asks for new pages once more room is wasted than drawn', () => {
    const packer = new ShelfPacker(2048, 128);
    for (let i = 0; i < 80; i += 1) packer.place(500);
    for (let i = 0; i < 40; i += 1) packer.free();
    expect(packer.wasteful).toBe(false);
    packer.free();
    expect(packer.wasteful).toBe(true);
  });
});
