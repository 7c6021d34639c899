import { afterEach, describe, expect, it } from 'vitest';
import { HttpTransport, MAX_CALLS_PER_REQUEST, invokeUrl } from './http';
import * as bridge from './index';
import { FakeEventSource, MockTransport, flushPromises } from './mock';
import { EVENT_BATCH, type Transport } from './transport';
import { WebKitTransport, type HostCallbacks } from './webkit';

// --- fakes of the two channels, each answering like its host ------------------

type Reply = { ok: boolean; value: unknown };

function webkitPair(answer: (cmd: string, args: unknown) => Reply) {
  const posted: (string | string[])[] = [];
  const win: { __ferrovanta?: HostCallbacks } = {};
  const reply = (text: string): [number, boolean, unknown] => {
    const { id, cmd, args } = JSON.parse(text);
    if (cmd === 'no_such_command') return [id, false, `Command ${cmd} not found`];
    const { ok, value } = answer(cmd, args);
    return [id, ok, value];
  };
  const transport = new WebKitTransport(
    {
      postMessage(message: string | string[]) {
        posted.push(message);
        // The host answers later, from its main loop; the replies of calls
        // sent together come in one call.
        if (Array.isArray(message)) {
          const replies = message.map(reply);
          setTimeout(() => win.__ferrovanta!.replies!(replies), 0);
        } else {
          const [id, ok, value] = reply(message);
          setTimeout(() => win.__ferrovanta!.reply(id, ok, value), 0);
        }
      },
    },
    win,
  );
  return { transport, posted, host: win };
}

function httpPair(answer: (cmd: string, args: unknown) => Reply) {
  const requests: { url: string; body: string }[] = [];
  const sources: FakeEventSource[] = [];
  const transport = new HttpTransport(
    async (url, init) => {
      requests.push({ url, body: String(init.body) });
      if (url === '/invoke') {
        const calls = JSON.parse(String(init.body)) as [string, unknown][];
        const replies = calls.map(([cmd, args]) => {
          if (cmd === 'no_such_command') return [404, `Command ${cmd} not found`];
          const { ok, value } = answer(cmd, args);
          return [ok ? 200 : 400, value ?? null];
        });
        return new Response(JSON.stringify(replies), { status: 200 });
      }
      const cmd = decodeURIComponent(url.replace('/invoke/', ''));
      if (cmd === 'no_such_command') {
        return new Response(JSON.stringify(`Command ${cmd} not found`), { status: 404 });
      }
      const { ok, value } = answer(cmd, JSON.parse(String(init.body)));
      return new Response(value === undefined ? '' : JSON.stringify(value), { status: ok ? 200 : 400 });
    },
    (url) => {
      const source = new FakeEventSource(url);
      sources.push(source);
      return source;
    },
  );
  return { transport, requests, sources };
}

const echo = (cmd: string, args: unknown): Reply =>
  cmd === 'fails' ? { ok: false, value: (args as { error: unknown }).error } : { ok: true, value: { cmd, args } };

const transports: [string, () => Transport][] = [
  ['webkit', () => webkitPair(echo).transport],
  ['http', () => httpPair(echo).transport],
];

afterEach(() => bridge.setTransport(null));

describe.each(transports)('%s transport', (_name, make) => {
  it('resolves with the reply value', async () => {
    await expect(make().invoke('get_all_tracks', { a: 1 })).resolves.toEqual({
      cmd: 'get_all_tracks',
      args: { a: 1 },
    });
  });

  it.each([
    ['a plain text', 'Track 7 not found'],
    ['an I18nMessage', { key: 'errors.infra', params: { message: 'x' } }],
  ])('rejects with the error value unchanged: %s', async (_kind, error) => {
    await expect(make().invoke('fails', { error })).rejects.toEqual(error);
  });

  it('keeps concurrent calls apart', async () => {
    const transport = make();
    const replies = await Promise.all([1, 2, 3].map((n) => transport.invoke(`c${n}`, { n })));
    expect(replies.map((r) => (r as { args: { n: number } }).args.n)).toEqual([1, 2, 3]);
  });
});

describe('webkit channel', () => {
  it('posts {id, cmd, args} as JSON text with increasing ids', async () => {
    const { transport, posted } = webkitPair(echo);
    await transport.invoke('set_locale', { lang: 'fr' });
    await transport.invoke('get_all_tracks', {});
    expect(posted.map((text) => JSON.parse(text as string))).toEqual([
      { id: 1, cmd: 'set_locale', args: { lang: 'fr' } },
      { id: 2, cmd: 'get_all_tracks', args: {} },
    ]);
  });

  it('reads the whole catalogue in one call, and rejects with its error', async () => {
    const records = { definitions: { '10': { id: 10, paths: [0], ports: [100] } }, paths: { '10_0': { id: 0 } }, ports: { '100': { id: 100 } } };
    const { transport, posted } = webkitPair((cmd) => (cmd === 'get_track_catalogue' ? { ok: true, value: records } : { ok: false, value: cmd }));
    await expect(transport.readCatalogue()).resolves.toEqual(records);
    expect(posted.map((text) => JSON.parse(text as string).cmd)).toEqual(['get_track_catalogue']);
    const failing = webkitPair(() => ({ ok: false, value: 'no project' }));
    await expect(failing.transport.readCatalogue()).rejects.toBe('no project');
  });

  it('delivers named events until unsubscribed, and ignores stray replies', async () => {
    const { transport, host } = webkitPair(echo);
    const seen: unknown[] = [];
    const off = await transport.subscribe('project-update', (p) => seen.push(p));
    host.__ferrovanta!.event('project-update', { path: 'mode', value: 'Normal' });
    host.__ferrovanta!.event('other', 1);
    host.__ferrovanta!.reply(999, true, 'nobody asked');
    off();
    host.__ferrovanta!.event('project-update', { path: 'mode', value: 'Simulation' });
    expect(seen).toEqual([{ path: 'mode', value: 'Normal' }]);
  });
});

// Both hosts send a run of "project-update" events as one batch: a JSON array
// of [name, payload] pairs, unpacked in order within the one task.
describe('event batches', () => {
  async function viaHttp() {
    const { transport, sources } = httpPair(echo);
    const seen: unknown[] = [];
    const subscribed = Promise.all([
      transport.subscribe('project-update', (p) => seen.push(['update', p])),
      transport.subscribe('log-message', (p) => seen.push(['log', p])),
    ]);
    sources[0].open();
    await subscribed;
    return {
      seen,
      batch: (text: string) => sources[0].send(EVENT_BATCH, text),
      plain: (name: string, text: string) => sources[0].send(name, text),
    };
  }

  async function viaWebKit() {
    const { transport, host } = webkitPair(echo);
    const seen: unknown[] = [];
    await transport.subscribe('project-update', (p) => seen.push(['update', p]));
    await transport.subscribe('log-message', (p) => seen.push(['log', p]));
    return {
      seen,
      // The host's script parses the batch text, then hands the array over.
      batch: (text: string) => host.__ferrovanta!.events(JSON.parse(text)),
      plain: (name: string, text: string) => host.__ferrovanta!.event(name, JSON.parse(text)),
    };
  }

  async function viaWebKitText() {
    const { transport, host } = webkitPair(echo);
    const seen: unknown[] = [];
    await transport.subscribe('project-update', (p) => seen.push(['update', p]));
    await transport.subscribe('log-message', (p) => seen.push(['log', p]));
    return {
      seen,
      // Unread texts, where the page takes them (read here: no worker).
      batch: (text: string) => host.__ferrovanta!.batchText!(text),
      plain: (name: string, text: string) => host.__ferrovanta!.eventText!(name, text),
    };
  }

  it.each([
    ['http', viaHttp],
    ['webkit', viaWebKit],
    ['webkit text', viaWebKitText],
  ])('%s: delivers each event of a batch in order, before the call returns, between plain events', async (_, open) => {
    const { seen, batch, plain } = await open();
    plain('project-update', '{"path":"mode","value":"Normal"}');
    batch(
      '[["project-update",{"path":"trains.entities.1","value":{"speed":1}}],' +
        '["log-message",{"id":9}],' +
        '["unheard",1],' +
        '["project-update",{"path":"trains.entities.1","value":{"speed":2}}]]',
    );
    expect(seen).toHaveLength(4);
    batch('[["project-update",{"path":"locomotives.entities.3","value":null}]]');
    plain('log-message', '{"id":10}');
    expect(seen).toEqual([
      ['update', { path: 'mode', value: 'Normal' }],
      ['update', { path: 'trains.entities.1', value: { speed: 1 } }],
      ['log', { id: 9 }],
      ['update', { path: 'trains.entities.1', value: { speed: 2 } }],
      ['update', { path: 'locomotives.entities.3', value: null }],
      ['log', { id: 10 }],
    ]);
  });

  it.each([
    ['http', viaHttp],
    ['webkit', viaWebKit],
    ['webkit text', viaWebKitText],
  ])('%s: skips what is not a pair of name and payload', async (_, open) => {
    const { seen, batch } = await open();
    batch('{"project-update":1}');
    batch('[["project-update"],[7,{"path":"mode"}],"project-update",null,["project-update",{"path":"mode","value":"Normal"}]]');
    expect(seen).toEqual([['update', { path: 'mode', value: 'Normal' }]]);
  });

  it('drops an unreadable batch on the stream and goes on with the next', async () => {
    const { seen, batch } = await viaHttp();
    const errors: unknown[] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => errors.push(args);
    try {
      batch('[["project-update",{"path":"mo');
    } finally {
      console.error = original;
    }
    batch('[["log-message",{"id":1}]]');
    expect(errors).toHaveLength(1);
    expect(seen).toEqual([['log', { id: 1 }]]);
  });
});

// Calls gathered in one task travel together over both channels; each
// settles with the outcome it would have had alone.
describe.each([
  ['http', () => { const { transport, requests } = httpPair(echo); return { transport, messages: () => requests.map((r) => (r.url === '/invoke' ? JSON.parse(r.body).map(([cmd]: [string]) => cmd) : r.url)) }; }],
  ['webkit', () => { const { transport, posted } = webkitPair(echo); return { transport, messages: () => posted.map((m) => (Array.isArray(m) ? m.map((t) => JSON.parse(t).cmd) : m)) }; }],
])('%s: gathered calls', (_name, make) => {
  it('go out as one message, each settling on its own', async () => {
    const { transport, messages } = make();
    bridge.setTransport(transport);
    expect(bridge.gathersCalls()).toBe(true);
    const later: Promise<unknown>[] = [];
    const first = bridge.invokeGathered('get_path', { id: 1 }).then((value) => {
      // A call made when a reply arrives goes out in the next message.
      later.push(bridge.invokeGathered('get_port', { id: 2 }));
      return value;
    });
    const failed = bridge.invokeGathered('fails' as 'get_path', { error: 'broken' } as never);
    const missing = bridge.invokeGathered('no_such_command' as 'get_path', { id: 3 });
    await expect(first).resolves.toEqual({ cmd: 'get_path', args: { id: 1 } });
    await expect(failed).rejects.toBe('broken');
    await expect(missing).rejects.toBe('Command no_such_command not found');
    await flushPromises();
    await expect(later[0]).resolves.toEqual({ cmd: 'get_port', args: { id: 2 } });
    expect(messages()).toEqual([['get_path', 'fails', 'no_such_command'], ['get_port']]);
  });
});

describe('http channel', () => {
  it('posts the arguments to /invoke/<command>', async () => {
    const { transport, requests } = httpPair(echo);
    await transport.invoke('shell:open_url', { url: 'https://example.org/?a=b' });
    expect(requests).toEqual([{ url: '/invoke/shell:open_url', body: '{"url":"https://example.org/?a=b"}' }]);
  });

  it.each([
    ['get_all_tracks', '/invoke/get_all_tracks'],
    ['shell:emit', '/invoke/shell:emit'],
    ['a/b', '/invoke/a%2Fb'],
  ])('builds the URL of %s', (command, url) => {
    expect(invokeUrl(command)).toBe(url);
  });

  it('rejects an unknown command with the host text', async () => {
    await expect(httpPair(echo).transport.invoke('no_such_command', {})).rejects.toBe(
      'Command no_such_command not found',
    );
  });

  it('reads an empty reply as null and refuses other statuses with a text', async () => {
    const empty = new HttpTransport(async () => new Response('', { status: 200 }), () => new FakeEventSource(''));
    await expect(empty.invoke('x', {})).resolves.toBeNull();
    const denied = new HttpTransport(async () => new Response('', { status: 401 }), () => new FakeEventSource(''));
    await expect(denied.invoke('x', {})).rejects.toBe('HTTP 401');
    const down = new HttpTransport(
      async () => {
        throw new TypeError('Failed to fetch');
      },
      () => new FakeEventSource(''),
    );
    await expect(down.invoke('x', {})).rejects.toBe('Failed to fetch');
  });

  it('splits a large batch into requests the host takes, and fails all of a refused one', async () => {
    const { transport, requests } = httpPair(echo);
    const calls = Array.from({ length: MAX_CALLS_PER_REQUEST + 1 }, (_, id) => ({ command: 'get_port', args: { id } }));
    const settled = await transport.invokeMany(calls);
    expect(requests).toHaveLength(2);
    expect(settled).toHaveLength(calls.length);
    expect(settled[MAX_CALLS_PER_REQUEST]).toEqual({ ok: true, value: { cmd: 'get_port', args: { id: MAX_CALLS_PER_REQUEST } } });

    const denied = new HttpTransport(async () => new Response('', { status: 401 }), () => new FakeEventSource(''));
    bridge.setTransport(denied);
    const both = [bridge.invokeGathered('get_path', { id: 1 }), bridge.invokeGathered('get_port', { id: 1 })];
    for (const call of both) await expect(call).rejects.toBe('HTTP 401');
    const garbled = new HttpTransport(async () => new Response('[]', { status: 200 }), () => new FakeEventSource(''));
    await expect(garbled.invokeMany([{ command: 'get_path', args: {} }])).rejects.toMatch(/unreadable/);
  });

  it('subscribes once the stream is open, on one EventSource, by event name', async () => {
    const { transport, sources } = httpPair(echo);
    const seen: unknown[] = [];
    let subscribed = false;
    const first = transport.subscribe('project-update', (p) => seen.push(['update', p]));
    void first.then(() => (subscribed = true));
    await flushPromises();
    expect(subscribed).toBe(false);
    sources[0].open();
    const offUpdate = await first;
    await transport.subscribe('log-message', (p) => seen.push(['log', p]));
    expect(sources).toHaveLength(1);
    expect(sources[0].url).toBe('/events');

    sources[0].send('project-update', '{"path":"infra.tracks.entities.7","value":null}');
    sources[0].send('log-message', '{"id":3}');
    offUpdate();
    sources[0].send('project-update', '{"path":"mode","value":"Normal"}');
    expect(seen).toEqual([
      ['update', { path: 'infra.tracks.entities.7', value: null }],
      ['log', { id: 3 }],
    ]);
  });
});

describe('bridge functions', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['emit', () => bridge.emit('log-message', { id: 1 }), 'shell:emit', { event: 'log-message', payload: { id: 1 } }],
    [
      'openFileDialog',
      () =>
        bridge.openFileDialog({
          title: 'Open',
          filters: [{ name: 'Project', extensions: ['json'] }],
          defaultPath: '/tmp',
          multiple: false,
        }),
      'shell:open_file_dialog',
      { title: 'Open', filters: [{ name: 'Project', extensions: ['json'] }], defaultPath: '/tmp', multiple: false },
    ],
    ['saveFileDialog', () => bridge.saveFileDialog({ title: 'Save' }), 'shell:save_file_dialog', { title: 'Save' }],
    ['openUrl', () => bridge.openUrl('https://example.org'), 'shell:open_url', { url: 'https://example.org' }],
    ['revealItemInDir', () => bridge.revealItemInDir('/a/b.json'), 'shell:reveal_item_in_dir', { path: '/a/b.json' }],
  ])('%s invokes its shell command', async (_name, run, command, args) => {
    const mock = new MockTransport().on(command, null);
    bridge.setTransport(mock);
    await run();
    expect(mock.calls).toEqual([{ command, args }]);
  });

  it('hands events to listeners as {payload}', async () => {
    const mock = new MockTransport();
    bridge.setTransport(mock);
    const seen: unknown[] = [];
    const off = await bridge.listen('language-changed', (message) => seen.push(message));
    mock.fire('language-changed', 'fr');
    off();
    mock.fire('language-changed', 'en');
    expect(seen).toEqual([{ payload: 'fr' }]);
  });

  it('names the application and its version', async () => {
    await expect(bridge.appName()).resolves.toBe('Ferrovanta');
    await expect(bridge.appVersion()).resolves.toBe('2.6.1');
  });
});
