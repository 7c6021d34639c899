// The structures worker: the full rebuild of the earthworks (envelopes, water,
// effective grid, detection) on copies of the working grid and the track
// lines, so that sculpting and track drags keep their frames.

import { answer } from './rebuildJob';
import type { RebuildRequest } from './protocol';

const scope = globalThis as unknown as { onmessage: ((event: MessageEvent<RebuildRequest>) => void) | null; postMessage(message: unknown, transfer: ArrayBuffer[]): void };
scope.onmessage = (event) => {
  const { reply, transfer } = answer(event.data);
  scope.postMessage(reply, transfer);
};
