// Three reads the pixel-store parameters back before a part upload of a
// texture (a data texture's update ranges), to put them back after it. The
// first read of each asks the driver, and that waits for the GPU to finish
// everything sent before it: on a software renderer, seconds of the frame
// that first rewrites part of a texture. Stored once while nothing is drawn
// yet (as the defaults they are), they are read from three's own copy.

import type { WebGLRenderer } from 'three';

const UNPACK = ['UNPACK_ROW_LENGTH', 'UNPACK_IMAGE_HEIGHT', 'UNPACK_SKIP_PIXELS', 'UNPACK_SKIP_ROWS', 'UNPACK_SKIP_IMAGES'] as const;

type StoringState = { pixelStorei(name: number, value: number): void };

/** Has the renderer's state hold the unpack parameters three reads back, at their defaults (0). */
export function primeUnpackState(gl: Pick<WebGLRenderer, 'getContext'> & { state: unknown }): void {
  const context = gl.getContext() as unknown as Record<string, unknown>;
  const state = gl.state as StoringState;
  for (const name of UNPACK) {
    const key = context[name];
    if (typeof key === 'number') state.pixelStorei(key, 0);
  }
}
