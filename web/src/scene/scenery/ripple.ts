// The water's ripple: a small tiling normal map made from a few crossing
// waves, and its drift. The drift never asks for frames on its own faster
// than 30 a second, and stands still under the reduced-motion preference.

import { DataTexture, RepeatWrapping, RGBAFormat, UnsignedByteType, LinearFilter, LinearMipmapLinearFilter } from 'three';

export const RIPPLE_DRIFT = { x: 0.03, y: 0.018 };
export const RIPPLE_MIN_FRAME_MS = 1000 / 30;

export function rippleTexture(size = 64): DataTexture {
  const data = new Uint8Array(size * size * 4);
  const waves = [
    [1, 2, 0.6],
    [3, -1, 0.35],
    [-2, 3, 0.25],
    [5, 4, 0.12],
  ];
  const TAU = Math.PI * 2;
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      let dx = 0;
      let dy = 0;
      for (const [kx, ky, a] of waves) {
        const phase = (TAU * (kx * x + ky * y)) / size;
        dx += a * kx * Math.cos(phase);
        dy += a * ky * Math.cos(phase);
      }
      const nx = -dx * 0.08;
      const ny = -dy * 0.08;
      const l = Math.hypot(nx, ny, 1);
      const i = (y * size + x) * 4;
      data[i] = Math.round(((nx / l) * 0.5 + 0.5) * 255);
      data[i + 1] = Math.round(((ny / l) * 0.5 + 0.5) * 255);
      data[i + 2] = Math.round(((1 / l) * 0.5 + 0.5) * 255);
      data[i + 3] = 255;
    }
  }
  const texture = new DataTexture(data, size, size, RGBAFormat, UnsignedByteType);
  texture.wrapS = RepeatWrapping;
  texture.wrapT = RepeatWrapping;
  texture.magFilter = LinearFilter;
  texture.minFilter = LinearMipmapLinearFilter;
  texture.generateMipmaps = true;
  texture.needsUpdate = true;
  return texture;
}

/** The texture offset after `seconds` of drift. */
export const rippleOffset = (seconds: number) => ({ x: (RIPPLE_DRIFT.x * seconds) % 1, y: (RIPPLE_DRIFT.y * seconds) % 1 });
