import { afterEach, describe, expect, it, vi } from 'vitest';
import { POST_INTERVAL_MS, serveEventStream, type FromStreamWorker, type StreamWorkerScope, type ToStreamWorker } from './eventStream';
import { HttpTransport, type FetchLike, type StreamWorkerLike } from './http';
import { decodeEvents, encodeEvents, LIVE_UPDATE, LiveDecoder, TRAINS_MOVED, type LiveEntry, type StreamEvent } from './liveDecoder';
import { FakeEventSource, flushPromises } from './mock';
import { EVENT_BATCH } from './transport';
import { WebKitTransport, type HostCallbacks } from './webkit';

const at = (abscissa: number) => ({ abscissa, path_id: 1, track_id: 7 });
const train = (id: number, abscissa: number, status = 'Running') => ({
  composition: [{ id, reversed: false, type: 'Locomotive' }],
  front: at(abscissa),
  id,
  status,
  vehicles: [{ forward_direction: true, length_mm: 200, position: at(abscissa - 100) }],
});
const loco = (id: number, abscissa: number, speed = 40) => ({ forward_direction: true, id, position: at(abscissa), speed });
const update = (path: string, value: unknown): StreamEvent => ['project-update', { path, value }];

describe('live decoder', () => {
  // Each case: the events in stream order, and what the page is told: "whole"
  // for an event passed on as it came, "moved <kind> <id>" for a live entry.
  it.each<[string, StreamEvent[], string[]]>([
    ['a first push goes whole, a move after it as its live fields', [update('trains.entities.1', train(1, 100)), update('trains.entities.1', train(1, 110))], ['whole', 'moved trains 1']],
    ['a change beside the move goes whole', [update('locomotives.entities.2', loco(2, 10)), update('locomotives.entities.2', loco(2, 12, 0))], ['whole', 'whole']],
    [
      'a removal forgets the record',
      [update('trains.entities.1', train(1, 100)), update('trains.entities.1', null), update('trains.entities.1', train(1, 100))],
      ['whole', 'whole', 'whole'],
    ],
    ['a newly loaded project forgets every record', [update('trains.entities.1', train(1, 100)), ['project-loaded', null], update('trains.entities.1', train(1, 101))], ['whole', 'whole', 'whole']],
    [
      'other paths and events pass',
      [update('trains.entities', {}), update('trains.entities.1.front', at(1)), update('infra.blocks.entities.1', {}), ['log-message', { id: 1 }], ['project-update', 'odd']],
      ['whole', 'whole', 'whole', 'whole', 'whole'],
    ],
    [
      'the trains replaced whole, or a change inside one, forget the records',
      [
        update('trains.entities.1', train(1, 100)),
        update('trains.entities', {}),
        update('trains.entities.1', train(1, 101)),
        update('trains.entities.1.status', 'Stopped'),
        update('trains.entities.1', train(1, 102)),
        update('trains.entities.1', train(1, 103)),
      ],
      ['whole', 'whole', 'whole', 'whole', 'whole', 'moved trains 1'],
    ],
    [
      'moves next to each other go as one run, in order',
      [
        update('trains.entities.1', train(1, 100)),
        update('locomotives.entities.1', loco(1, 100)),
        update('trains.entities.1', train(1, 101)),
        update('locomotives.entities.1', loco(1, 101)),
        update('infra.blocks.entities.4', {}),
        update('trains.entities.1', train(1, 102)),
      ],
      ['whole', 'whole', 'moved trains 1, locomotives 1', 'whole', 'moved trains 1'],
    ],
    [
      "the back end's own moves join the run beside them",
      [
        update('trains.entities.1', train(1, 100)),
        update('trains.entities.1', train(1, 101)),
        [TRAINS_MOVED, [['trains', 2, { front: at(5), vehicles: [] }], ['locomotives', 2, { forward_direction: true, position: at(5) }]]],
        update('mode', 'Normal'),
        [TRAINS_MOVED, [['trains', 2, { front: at(6), vehicles: [] }]]],
      ],
      ['whole', 'moved trains 1, trains 2, locomotives 2', 'whole', 'moved trains 2'],
    ],
  ])('%s', (_name, events, told) => {
    const decoder = new LiveDecoder();
    const out: StreamEvent[] = [];
    for (const [name, payload] of events) decoder.decode(name, payload, out);
    expect(
      out.map(([name, payload]) =>
        name === LIVE_UPDATE ? `moved ${(payload as [string, number][]).map(([kind, id]) => `${kind} ${id}`).join(', ')}` : 'whole',
      ),
    ).toEqual(told);
  });

  it.each<[string, string, string, boolean]>([
    ['an update of another path', 'project-update', '{"path":"scenery.terrain","value":[1,2,', false],
    ['another event', 'log-message', 'not JSON', false],
    ['a newly loaded project', 'project-loaded', '', false],
    ["a train's update", 'project-update', JSON.stringify({ path: 'trains.entities.1', value: train(1, 1) }), true],
    ['an update whose path is written with an escape', 'project-update', '{"path":"scenery\\u002eterrain","value":1}', true],
    ['an update written value first', 'project-update', '{"value":1,"path":"mode"}', true],
    ["the back end's moves", TRAINS_MOVED, '[["trains",1,{"front":{"abscissa":1,"path_id":1,"track_id":7},"vehicles":[]}]]', true],
  ])('%s is read in the worker or passed on unread', (_name, type, data, read) => {
    expect(new LiveDecoder().message(type, data) !== null).toBe(read);
  });

  it('hands on only the live fields of a move', () => {
    const decoder = new LiveDecoder();
    const out: StreamEvent[] = [];
    decoder.decode(...update('trains.entities.3', train(3, 100)), out);
    decoder.decode(...update('trains.entities.3', train(3, 150)), out);
    expect(out[1]).toEqual([LIVE_UPDATE, [['trains', 3, { front: at(150), vehicles: train(3, 150).vehicles }]]]);
  });
});

describe('moves handed over as numbers', () => {
  const vehicle = (abscissa: number) => ({ forward_direction: false, length_mm: 161.5, position: at(abscissa) });
  it.each<[string, LiveEntry, number]>([
    ['a locomotive', ['locomotives', 4, { forward_direction: true, position: { abscissa: 126.85747126436783, path_id: 2220598618258448, track_id: 249 } }], 6],
    ['a train of three', ['trains', 2, { front: at(-0.5), vehicles: [vehicle(1e-9), vehicle(3), vehicle(2 ** 60)] }], 21],
    ['a train without vehicles', ['trains', 3, { front: at(1), vehicles: [] }], 6],
    ['a locomotive off the network', ['locomotives', 5, { forward_direction: true, position: null }], 0],
    ['a position with a field more', ['locomotives', 6, { forward_direction: true, position: { ...at(1), lane: 2 } }], 0],
    ['a vehicle without its length', ['trains', 7, { front: at(1), vehicles: [{ forward_direction: true, position: at(1) }] }], 0],
    ['a field more on the train', ['trains', 8, { front: at(1), vehicles: [], extra: 1 }], 0],
  ])('%s comes back as it went', (_name, entry, numbers) => {
    const events: StreamEvent[] = [update('mode', 'Normal'), [LIVE_UPDATE, [entry, entry]], update('trains.entities.9', train(9, 1))];
    const encoded = encodeEvents(structuredClone(events));
    expect(encoded.moves.length).toBe(2 * numbers);
    expect(decodeEvents(encoded)).toEqual(events);
  });

  it('refuses moves that do not match their text', () => {
    const encoded = encodeEvents([[LIVE_UPDATE, [['locomotives', 1, { forward_direction: true, position: at(1) }]]]]);
    expect(() => decodeEvents({ ...encoded, moves: encoded.moves.subarray(0, 4) })).toThrow();
    expect(() => decodeEvents({ ...encoded, moves: Float64Array.from([...encoded.moves, 1]) })).toThrow();
  });
});

// --- the worker's side run in this thread, wired to the page's transport -------

function streamPair(options: { failToStart?: boolean; host?: FetchLike } = {}) {
  const workerSources: FakeEventSource[] = [];
  const pageSources: FakeEventSource[] = [];
  const posted: FromStreamWorker[] = [];
  let worker: StreamWorkerLike | null = null;
  let terminated = false;
  const host: FetchLike = options.host ?? (async () => new Response('null'));
  const transport = new HttpTransport(
    host,
    (url) => {
      const source = new FakeEventSource(url);
      pageSources.push(source);
      return source;
    },
    () => {
      const scope: StreamWorkerScope = {
        onmessage: null,
        postMessage: (message) => {
          posted.push(message);
          worker!.onmessage?.({ data: message } as MessageEvent<FromStreamWorker>);
        },
      };
      worker = {
        onmessage: null,
        onerror: null,
        postMessage: (message: ToStreamWorker) => {
          if (options.failToStart) queueMicrotask(() => worker!.onerror?.(new Event('error')));
          else scope.onmessage?.({ data: message } as MessageEvent<ToStreamWorker>);
        },
        terminate: () => {
          terminated = true;
        },
      };
      if (!options.failToStart) {
        serveEventStream(
          scope,
          (url) => {
            const source = new FakeEventSource(url);
            workerSources.push(source);
            return source;
          },
          host,
        );
      }
      return worker;
    },
    (path) => `http://127.0.0.1:9/${path.replace(/^\//, '')}`,
  );
  return { transport, workerSources, pageSources, posted, terminated: () => terminated };
}

describe('event stream worker', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('reads the stream in the worker and tells the page the same events, moves as runs, in order, those close together in one message', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { transport, workerSources, pageSources, posted } = streamPair();
    const seen: unknown[] = [];
    const subscribed = Promise.all([
      transport.subscribe('project-update', (p) => seen.push(['update', (p as { path: string }).path])),
      transport.subscribe(LIVE_UPDATE, (p) => seen.push(['moved', (p as [string, number][]).map(([, id]) => id)])),
      // Handed on by the worker as a run of moves.
      transport.subscribe(TRAINS_MOVED, () => seen.push(['unread moves'])),
    ]);
    expect(workerSources.map((s) => s.url)).toEqual(['http://127.0.0.1:9/events']);
    workerSources[0].open();
    await subscribed;
    expect(pageSources).toEqual([]);

    const source = workerSources[0];
    const sentBefore = posted.length;
    source.send('project-update', JSON.stringify({ path: 'trains.entities.1', value: train(1, 100) }));
    source.send(
      EVENT_BATCH,
      JSON.stringify([update('trains.entities.2', train(2, 100)), update('trains.entities.1', train(1, 105)), update('trains.entities.2', train(2, 105))]),
    );
    source.send(EVENT_BATCH, JSON.stringify([update('trains.entities.1', train(1, 106, 'Stopped')), update('mode', 'Normal')]));
    source.send(TRAINS_MOVED, JSON.stringify([['trains', 2, { front: at(110), vehicles: train(2, 110).vehicles }]]));
    source.send(TRAINS_MOVED, JSON.stringify([['trains', 1, { front: at(111), vehicles: train(1, 111).vehicles }]]));
    // The first goes at once; those that follow within the interval wait for it.
    expect(seen).toEqual([['update', 'trains.entities.1']]);
    vi.advanceTimersByTime(POST_INTERVAL_MS - 1);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([
      ['update', 'trains.entities.1'],
      ['update', 'trains.entities.2'],
      ['moved', [1, 2]],
      ['update', 'trains.entities.1'],
      ['update', 'mode'],
      ['moved', [2, 1]],
    ]);
    expect(posted.length - sentBefore).toBe(2);
    // What it had nothing to take out of goes on as the host wrote it: at
    // once when nothing is held, else after what is.
    const text = JSON.stringify([update('infra.blocks.entities.1', { id: 1 })]);
    source.send(EVENT_BATCH, text);
    expect(posted.at(-1)).toMatchObject({ type: 'message', name: EVENT_BATCH, data: text });
    source.send(TRAINS_MOVED, JSON.stringify([['trains', 2, { front: at(112), vehicles: train(2, 112).vehicles }]]));
    const mode = JSON.stringify({ path: 'mode', value: 'Manual' });
    source.send('project-update', mode);
    expect(posted.slice(-2)).toMatchObject([{ type: 'events' }, { type: 'message', name: 'project-update', data: mode }]);
    // After a quiet moment, a move goes at once.
    vi.advanceTimersByTime(POST_INTERVAL_MS);
    source.send(TRAINS_MOVED, JSON.stringify([['trains', 2, { front: at(113), vehicles: train(2, 113).vehicles }]]));
    expect(seen.at(-1)).toEqual(['moved', [2]]);
    expect(seen.slice(-4)).toEqual([['update', 'infra.blocks.entities.1'], ['moved', [2]], ['update', 'mode'], ['moved', [2]]]);
  });

  it('holds trains and locomotives pushed whole as it holds moves, in order', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { transport, workerSources, posted } = streamPair();
    const seen: string[] = [];
    const subscribed = Promise.all([
      transport.subscribe('project-update', (p) => seen.push((p as { path: string }).path)),
      transport.subscribe(LIVE_UPDATE, (p) => seen.push(`moved ${(p as [string, number][]).map(([, id]) => id).join(' ')}`)),
    ]);
    workerSources[0].open();
    await subscribed;
    const source = workerSources[0];
    const sentBefore = posted.length;
    source.send('project-update', JSON.stringify({ path: 'trains.entities.1', value: train(1, 100) }));
    expect(seen).toEqual(['trains.entities.1']);
    // Right after a message, with nothing held: a locomotive whose speed
    // changed waits for the interval, and the moves after it join it.
    source.send('project-update', JSON.stringify({ path: 'locomotives.entities.3', value: loco(3, 10, 20) }));
    source.send(EVENT_BATCH, JSON.stringify([update('trains.entities.1', train(1, 101)), update('locomotives.entities.3', loco(3, 11, 25))]));
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(POST_INTERVAL_MS);
    expect(seen).toEqual(['trains.entities.1', 'locomotives.entities.3', 'moved 1', 'locomotives.entities.3']);
    expect(posted.length - sentBefore).toBe(2);
    // Any other event goes on at once when nothing is held.
    source.send('project-update', JSON.stringify({ path: 'mode', value: 'Manual' }));
    expect(seen.at(-1)).toBe('mode');
  });

  it('sends a train whole again after the stream reconnected', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { transport, workerSources } = streamPair();
    const seen: string[] = [];
    const subscribed = Promise.all([
      transport.subscribe('project-update', () => seen.push('whole')),
      transport.subscribe(LIVE_UPDATE, () => seen.push('moved')),
    ]);
    workerSources[0].open();
    await subscribed;
    const push = (abscissa: number) => workerSources[0].send('project-update', JSON.stringify({ path: 'trains.entities.1', value: train(1, abscissa) }));
    push(100);
    push(101);
    // What the worker held when the stream broke goes on first.
    workerSources[0].open();
    push(102);
    push(103);
    vi.advanceTimersByTime(POST_INTERVAL_MS);
    expect(seen).toEqual(['whole', 'moved', 'whole', 'moved']);
  });

  it('listens for names subscribed after the stream opened', async () => {
    const { transport, workerSources } = streamPair();
    const seen: unknown[] = [];
    const first = transport.subscribe('project-update', () => {});
    workerSources[0].open();
    await first;
    await transport.subscribe('log-message', (p) => seen.push(p));
    workerSources[0].send('log-message', '{"id":4}');
    expect(seen).toEqual([{ id: 4 }]);
  });

  it('reads the stream on the page when the worker cannot start', async () => {
    const { transport, pageSources, terminated } = streamPair({ failToStart: true });
    const seen: unknown[] = [];
    const subscribed = transport.subscribe('project-update', (p) => seen.push(p));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(terminated()).toBe(true);
    expect(pageSources.map((s) => s.url)).toEqual(['/events']);
    pageSources[0].open();
    await subscribed;
    pageSources[0].send(EVENT_BATCH, JSON.stringify([update('trains.entities.1', train(1, 1)), update('trains.entities.1', train(1, 2))]));
    // On the page every push comes whole, as it did before there was a worker.
    expect(seen).toHaveLength(2);
  });
});

describe('catalogue read beside the page', () => {
  // A host that answers the catalogue's batches: two definitions sharing a
  // port; `failing` is refused. Each request is noted as "<url> <commands>".
  function catalogueHost(failing?: string) {
    const requests: string[] = [];
    const fetchFn: FetchLike = async (url, init) => {
      const calls = JSON.parse(String(init.body)) as [string, { id?: number }][];
      requests.push(`${url} ${calls.map(([command, { id }]) => `${command}${id ?? ''}`).join(' ')}`);
      const answer = ([command, { id }]: [string, { id?: number }]) => {
        if (command === failing) return [400, `no ${command}`];
        if (command === 'get_track_definitions') return [200, [10, 11]];
        if (command === 'get_track_definition') return [200, { id, paths: [0], ports: [id, 7] }];
        return [200, { id }];
      };
      return new Response(JSON.stringify(calls.map(answer)));
    };
    return { requests, fetchFn };
  }

  it.each([
    ['by the worker', {}, 'http://127.0.0.1:9/invoke'],
    ['by the page when the worker cannot start', { failToStart: true }, '/invoke'],
  ])('is read %s in three requests, into the mirror\'s records', async (_name, options, url) => {
    const { requests, fetchFn } = catalogueHost();
    const { transport } = streamPair({ ...options, host: fetchFn });
    void transport.subscribe('project-update', () => {});
    const records = await transport.readCatalogue();
    expect(requests).toEqual([
      `${url} get_track_definitions`,
      `${url} get_track_definition10 get_track_definition11`,
      `${url} get_path0 get_port10 get_port7 get_port11`,
    ]);
    expect(records).toEqual({
      definitions: { 10: { id: 10, paths: [0], ports: [10, 7] }, 11: { id: 11, paths: [0], ports: [11, 7] } },
      paths: { '10_0': { id: 0 }, '11_0': { id: 0 } },
      ports: { 7: { id: 7 }, 10: { id: 10 }, 11: { id: 11 } },
    });
  });

  it("fails with the back end's error of the first read refused", async () => {
    const { fetchFn } = catalogueHost('get_port');
    const { transport } = streamPair({ host: fetchFn });
    void transport.subscribe('project-update', () => {});
    await expect(transport.readCatalogue()).rejects.toBe('no get_port');
  });
});

describe('reads sent as the stream opens', () => {
  it.each([
    ['by the worker', { failToStart: false }, 'http://127.0.0.1:9/invoke'],
    ['by the page when the worker cannot start', { failToStart: true }, '/invoke'],
  ])('go out %s only once the stream is open, each answered on its own', async (_name, options, url) => {
    const requests: string[] = [];
    const host: FetchLike = async (to, init) => {
      requests.push(`${to} ${(JSON.parse(String(init.body)) as [string][]).map(([command]) => command).join(' ')}`);
      return new Response(JSON.stringify([[200, 'Edit'], [400, 'no mode']]));
    };
    const { transport, workerSources, pageSources } = streamPair({ ...options, host });
    const subscribed = transport.subscribe('project-update', () => {});
    const sent = transport.sendOnOpen([
      { command: 'get_interaction_mode', args: {} },
      { command: 'get_execution_mode', args: {} },
    ]);
    await flushPromises();
    expect(requests).toEqual([]);
    (options.failToStart ? pageSources : workerSources)[0].open();
    await subscribed;
    await expect(sent).resolves.toEqual([
      { ok: true, value: 'Edit' },
      { ok: false, error: 'no mode' },
    ]);
    expect(requests).toEqual([`${url} get_interaction_mode get_execution_mode`]);
  });
});

describe('reads sent aside', () => {
  it.each([
    ['by the worker', { failToStart: false }, 'http://127.0.0.1:9/invoke'],
    ['by the page when the worker cannot start', { failToStart: true }, '/invoke'],
  ])('go out %s at once, before the stream is open', async (_name, options, url) => {
    const requests: string[] = [];
    const host: FetchLike = async (to, init) => {
      requests.push(`${to} ${(JSON.parse(String(init.body)) as [string][]).map(([command]) => command).join(' ')}`);
      return new Response(JSON.stringify([[200, { zoom: 3 }]]));
    };
    const { transport } = streamPair({ ...options, host });
    void transport.subscribe('project-update', () => {});
    const sent = transport.sendAside([{ command: 'get_camera_state', args: {} }]);
    await expect(sent).resolves.toEqual([{ ok: true, value: { zoom: 3 } }]);
    expect(requests).toEqual([`${url} get_camera_state`]);
  });
});

// --- inside the desktop window: the host's texts fed to the same worker --------

function desktopPair(options: { failToStart?: boolean } = {}) {
  const win: { __ferrovanta?: HostCallbacks } = {};
  let worker: StreamWorkerLike | null = null;
  const later = (fn: () => void) => setTimeout(fn, 0);
  const transport = new WebKitTransport({ postMessage: () => {} }, win, () => {
    // Messages cross between the threads a task later, as with a real worker.
    const scope: StreamWorkerScope = { onmessage: null, postMessage: (message) => later(() => worker!.onmessage?.({ data: message } as MessageEvent<FromStreamWorker>)) };
    worker = {
      onmessage: null,
      onerror: null,
      postMessage: (message: ToStreamWorker) =>
        later(() => (options.failToStart ? worker!.onerror?.(new Event('error')) : scope.onmessage?.({ data: message } as MessageEvent<ToStreamWorker>))),
      terminate: () => {},
    };
    if (!options.failToStart) serveEventStream(scope, () => { throw new Error('no stream inside the window'); });
    return worker;
  });
  const host = win.__ferrovanta!;
  const settle = () => new Promise((resolve) => setTimeout(resolve, POST_INTERVAL_MS + 20));
  return { transport, host, settle };
}

describe('event stream worker in the desktop window', () => {
  it.each([
    ['read in the worker: moves as runs', {}, ['update trains.entities.1', 'update mode', 'moved 1', 'update trains.entities.1']],
    ['read on the page when the worker cannot start: every push whole', { failToStart: true }, ['update trains.entities.1', 'update mode', 'update trains.entities.1', 'update trains.entities.1']],
  ])('%s, in order, those sent before the worker ran included', async (_name, options, told) => {
    const { transport, host, settle } = desktopPair(options);
    const seen: string[] = [];
    await transport.subscribe('project-update', (p) => seen.push(`update ${(p as { path: string }).path}`));
    await transport.subscribe(LIVE_UPDATE, (p) => seen.push(`moved ${(p as [string, number][]).map(([, id]) => id).join(' ')}`));
    // At once, before the worker has said it runs.
    host.eventText!('project-update', JSON.stringify({ path: 'trains.entities.1', value: train(1, 100) }));
    host.batchText!(JSON.stringify([update('mode', 'Normal'), update('trains.entities.1', train(1, 105))]));
    // Waited for, not timed: on a loaded machine the worker's paced post can come later than one interval.
    await vi.waitFor(() => expect(seen).toEqual(told.slice(0, -1)), { timeout: 5000 });
    host.eventText!('project-update', JSON.stringify({ path: 'trains.entities.1', value: train(1, 106, 'Stopped') }));
    await vi.waitFor(() => expect(seen).toEqual(told), { timeout: 5000 });
    // Nothing more comes after it.
    await settle();
    expect(seen).toEqual(told);
  });
});
