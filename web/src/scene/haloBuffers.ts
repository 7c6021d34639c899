// A halo chunk's arrays in buffers of the view's WebGL context, handed to
// three as GLBufferAttributes. They are made in idle time, as the chunks are
// laid out ahead (see prepareAhead): the frame that first draws a chunk, the
// one after a first large selection, then finds its vertices and its list of
// every triangle on the GPU and uploads nothing. Without a context (in the
// unit tests) three's own attributes stand in, uploaded by the first frame
// that draws them.

import { BufferAttribute, GLBufferAttribute } from 'three';
import type { HaloChunk } from './haloChunks';

export type HaloAttribute = BufferAttribute | GLBufferAttribute;

export interface ChunkBuffers {
  /** The vertex attributes, by the names the halo's shader reads them by. */
  attributes: [string, HaloAttribute][];
  /** Every triangle of the chunk, as the chunk lists them. */
  whole: HaloAttribute;
  /** Deletes the buffers made in the context (three's own go with their geometries). */
  release(): void;
}

/** The context's calls that make a buffer. */
export type BufferContext = Pick<
  WebGL2RenderingContext,
  'createBuffer' | 'bindBuffer' | 'bufferData' | 'deleteBuffer' | 'getParameter' | 'ARRAY_BUFFER' | 'ARRAY_BUFFER_BINDING' | 'ELEMENT_ARRAY_BUFFER' | 'ELEMENT_ARRAY_BUFFER_BINDING' | 'STATIC_DRAW' | 'FLOAT' | 'UNSIGNED_INT'
>;

/**
 * A buffer holding `data`, with what was bound to `target` bound again: the
 * element buffer bound belongs to the vertex array three left bound, and
 * three's next draw with that array counts on it being unchanged.
 */
function upload(gl: BufferContext, target: GLenum, binding: GLenum, data: ArrayBufferView<ArrayBuffer>): WebGLBuffer {
  const previous = gl.getParameter(binding) as WebGLBuffer | null;
  const buffer = gl.createBuffer();
  gl.bindBuffer(target, buffer);
  gl.bufferData(target, data, gl.STATIC_DRAW);
  gl.bindBuffer(target, previous);
  return buffer;
}

const VERTEX_ARRAYS = [
  ['position', 'base', 3],
  ['haloAcross', 'across', 2],
  ['haloPart', 'part', 4],
] as const;

/** The chunk's arrays, in buffers of `gl` when there is one. */
export function chunkBuffers(chunk: HaloChunk, gl: BufferContext | null): ChunkBuffers {
  if (!gl) {
    return {
      attributes: VERTEX_ARRAYS.map(([name, field, size]) => [name, new BufferAttribute(chunk[field], size)]),
      whole: new BufferAttribute(chunk.indices, 1),
      release: () => {},
    };
  }
  const made: WebGLBuffer[] = [];
  const attributes = VERTEX_ARRAYS.map(([name, field, size]): [string, HaloAttribute] => {
    const array = chunk[field];
    const buffer = upload(gl, gl.ARRAY_BUFFER, gl.ARRAY_BUFFER_BINDING, array as Float32Array<ArrayBuffer>);
    made.push(buffer);
    return [name, new GLBufferAttribute(buffer, gl.FLOAT, size, 4, array.length / size)];
  });
  const index = upload(gl, gl.ELEMENT_ARRAY_BUFFER, gl.ELEMENT_ARRAY_BUFFER_BINDING, chunk.indices as Uint32Array<ArrayBuffer>);
  made.push(index);
  return {
    attributes,
    whole: new GLBufferAttribute(index, gl.UNSIGNED_INT, 1, 4, chunk.indices.length),
    release: () => made.forEach((buffer) => gl.deleteBuffer(buffer)),
  };
}
