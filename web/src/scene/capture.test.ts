import { describe, expect, it, vi } from 'vitest';
import { captureSize, captureView } from './capture';

describe('view capture', () => {
  it.each([
    [800, 600, 800, 600],
    [1600, 900, 1600, 900],
    [3200, 1800, 1600, 900],
    [2000, 1, 1600, 1],
  ])('a %i × %i canvas is captured at %i × %i', (w, h, cw, ch) => {
    expect(captureSize(w, h)).toEqual({ width: cw, height: ch });
  });

  it('logs a failure and yields nothing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const canvas = { width: 10, height: 10, toDataURL: () => { throw new Error('tainted'); } } as unknown as HTMLCanvasElement;
    expect(captureView({ render: () => {}, canvas })).toBeNull();
    expect(error.mock.calls[0][0]).toBe('Failed to capture the 3D view:');
    error.mockRestore();
  });
});
