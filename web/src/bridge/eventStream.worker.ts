// The worker that reads the host's event stream (see eventStream.ts).

import { serveEventStream, type StreamWorkerScope } from './eventStream';

serveEventStream(self as unknown as StreamWorkerScope, (url) => new EventSource(url));
