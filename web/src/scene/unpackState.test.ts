import { describe, expect, it } from 'vitest';
import { WebGLState } from 'three/src/renderers/webgl/WebGLState.js';
import { primeUnpackState } from './unpackState';

const UNPACK = ['UNPACK_ROW_LENGTH', 'UNPACK_IMAGE_HEIGHT', 'UNPACK_SKIP_PIXELS', 'UNPACK_SKIP_ROWS', 'UNPACK_SKIP_IMAGES'];

/** A WebGL 2 context that answers three's state with defaults and notes which parameters were asked of the driver. */
function fakeContext() {
  const asked: string[] = [];
  const stored: [string, number][] = [];
  const names = new Map<number, string>();
  const constant = (name: string) => {
    let key = [...names].find(([, n]) => n === name)?.[0];
    if (key === undefined) names.set((key = names.size + 1), name);
    return key;
  };
  const methods: Record<string, (...args: unknown[]) => unknown> = {
    getParameter: (key) => {
      const name = names.get(key as number) ?? String(key);
      asked.push(name);
      if (name === 'VERSION') return 'WebGL 2.0';
      if (name === 'SCISSOR_BOX' || name === 'VIEWPORT') return new Int32Array(4);
      return name === 'MAX_COMBINED_TEXTURE_IMAGE_UNITS' ? 16 : 0;
    },
    pixelStorei: (key, value) => void stored.push([names.get(key as number)!, value as number]),
    createTexture: () => ({}),
  };
  const gl = new Proxy({} as Record<string, unknown>, {
    get: (_, name: string) => (/^[A-Z0-9_]+$/.test(name) ? constant(name) : (methods[name] ?? (() => null))),
  });
  return { gl, asked, stored };
}

/** Three's state over the fake context; it reads parameters back through its own copy. */
const stateOver = (gl: Record<string, unknown>) => new WebGLState(gl as unknown as WebGL2RenderingContext, { has: () => false, get: () => null } as never) as WebGLState & { getParameter(name: number): unknown };

describe('the unpack parameters three reads back around a part upload of a texture', () => {
  it.each([
    ['read from three\'s own copy once primed', true, []],
    ['asked of the driver when not primed', false, UNPACK],
  ])('are %s', (_, primed, asked) => {
    const fake = fakeContext();
    const state = stateOver(fake.gl);
    if (primed) primeUnpackState({ getContext: () => fake.gl as never, state });
    expect(fake.stored).toEqual(primed ? UNPACK.map((name) => [name, 0]) : []);
    fake.asked.length = 0;
    expect(UNPACK.map((name) => state.getParameter(fake.gl[name] as number))).toEqual([0, 0, 0, 0, 0]);
    expect(fake.asked).toEqual(asked);
  });
});
