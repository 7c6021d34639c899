// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MockTransport } from '../bridge/mock';
import type { RecognitionEvents } from '../lib/recognizer';

interface Scripted {
  events: RecognitionEvents | null;
  starts: number;
  stops: number;
}

const LAYOUT = [
  { path: 'locomotives.entities.1', value: { id: 1, name: 'BB67000' } },
  { path: 'infra.blocks.entities.2', value: { id: 2, name: 'Gare' } },
  { path: 'infra.actuators.entities.7', value: { id: 7, track_id: 40, address: 4 } },
];

/** A fresh page: the voice module, its transport and a scripted recogniser (none with `recogniser` false). */
async function page(options: { recogniser?: boolean; model?: unknown } = {}) {
  vi.resetModules();
  const [{ setTransport }, { MockTransport }, recognizer, voice, { useVoiceStore }, { projectStore }, { useErrorStore }] = await Promise.all([
    import('../bridge'),
    import('../bridge/mock'),
    import('../lib/recognizer'),
    import('./voice'),
    import('../stores/voiceStore'),
    import('../stores/projectStore'),
    import('../stores/errorStore'),
  ]);
  const transport: MockTransport = new MockTransport();
  transport.on('check_voice_model_status', options.model ?? true).on('shell:emit', null);
  setTransport(transport);
  const scripted: Scripted = { events: null, starts: 0, stops: 0 };
  recognizer.setRecognizerFactory((events) => {
    if (options.recogniser === false) return null;
    scripted.events = events;
    return {
      start: () => void (scripted.starts += 1),
      stop: () => {
        scripted.stops += 1;
        events.error('aborted');
      },
    };
  });
  projectStore.applyUpdates(LAYOUT);
  const state = () => useVoiceStore.getState();
  const sent = (command: string) => transport.calls.filter((call) => call.command === command).map((call) => call.args);
  const logs = () => sent('shell:emit').map((args) => args.payload as { key: string; severity: string; params: Record<string, string>; message?: string; source: string; id: number });
  return { transport, scripted, voice, state, sent, logs, toasts: () => useErrorStore.getState().serial };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function heard(p: Awaited<ReturnType<typeof page>>, reply: unknown, sentence: string) {
  p.transport.on('parse_voice_command', reply);
  await p.voice.pressMicrophone();
  p.scripted.events!.result(sentence.slice(0, 5), false);
  expect(p.state().transcript).toBe(sentence.slice(0, 5));
  p.scripted.events!.result(sentence, true);
  await vi.advanceTimersByTimeAsync(0);
}

describe('voice panel', () => {
  it('listens, understands, counts down five seconds and starts the locomotive', async () => {
    const p = await page();
    await heard(p, 'Voici : {"action": "START", "locomotive": "bb67000"}', 'Démarre la BB67000 Deux');
    expect(p.sent('parse_voice_command')).toEqual([{ text: 'démarre la bb67000 2' }]);
    expect(p.state()).toMatchObject({ state: 'ready', countdown: 5, command: { action: 'START', locomotive: { id: 1, name: 'BB67000' } } });
    await vi.advanceTimersByTimeAsync(4000);
    expect(p.state().countdown).toBe(1);
    expect(p.sent('set_locomotive_speed')).toEqual([]);
    p.transport.on('set_locomotive_speed', null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(p.sent('set_locomotive_speed')).toEqual([{ id: 1, speed: 100 }]);
    expect(p.state()).toMatchObject({ state: 'OFF', command: null, transcript: '', countdown: null });
    const [entry] = p.logs();
    expect(entry).toMatchObject({ key: 'voice.command', severity: 'Info', source: 'Voice', params: { name: 'BB67000' }, message: 'Locomotive BB67000 started' });
  });

  it('the button while recording stops; an "aborted" error is no error', async () => {
    const p = await page();
    await p.voice.pressMicrophone();
    expect(p.state().state).toBe('recording');
    await p.voice.pressMicrophone();
    expect(p.scripted.stops).toBe(1);
    expect(p.state().state).toBe('OFF');
    expect(p.logs()).toEqual([]);
  });

  it('another recognition error is logged and ends recording', async () => {
    const p = await page();
    await p.voice.pressMicrophone();
    p.scripted.events!.error('network');
    expect(p.state().state).toBe('OFF');
    expect(p.logs()).toMatchObject([{ severity: 'Error', params: { error: 'network' } }]);
  });

  it.each([
    ['missing', () => false, { state: 'ready', command: { action: 'UNKNOWN', error: 'voice.error.model_missing' } }, 0],
    ['unknown: the check failed', () => Promise.reject('no'), { state: 'recording' }, 1],
  ])('a model %s', async (_name, model, expected, starts) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const p = await page({ model });
    await p.voice.pressMicrophone();
    expect(p.state()).toMatchObject(expected);
    expect(p.scripted.starts).toBe(starts);
  });

  it('retry listens again 100 ms later', async () => {
    const p = await page();
    await heard(p, 'nothing', 'bof');
    expect(p.state()).toMatchObject({ state: 'ready', command: { action: 'UNKNOWN' }, countdown: null });
    expect(p.logs()).toMatchObject([{ severity: 'Warning', params: { text: 'bof' } }]);
    await p.voice.retryVoice();
    expect(p.state()).toMatchObject({ state: 'recording', command: null });
    expect(p.scripted.starts).toBe(1);
    await vi.advanceTimersByTimeAsync(99);
    expect(p.scripted.starts).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(p.scripted.starts).toBe(2);
  });

  it.each([
    ['cancel', (p: Awaited<ReturnType<typeof page>>) => p.voice.cancelVoice()],
    ['an order made invalid', (p: Awaited<ReturnType<typeof page>>) => p.voice.parseSentence('x').catch(() => {})],
  ])('the countdown stops on %s', async (_name, change) => {
    const p = await page();
    await heard(p, '{"action": "STOP", "locomotive": "1"}', 'arrête');
    expect(p.state().countdown).toBe(5);
    p.transport.on('parse_voice_command', 'nothing');
    await change(p);
    await vi.advanceTimersByTimeAsync(6000);
    expect(p.state().countdown).toBeNull();
    expect(p.sent('set_locomotive_speed')).toEqual([]);
  });

  it('a failed parse shows its text', async () => {
    const p = await page();
    p.transport.fail('parse_voice_command', 'model busy');
    await p.voice.pressMicrophone();
    p.scripted.events!.result('arrête', true);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.state()).toMatchObject({ state: 'ready', command: { action: 'UNKNOWN', error: 'model busy' } });
    expect(p.logs()).toMatchObject([{ severity: 'Error', params: { error: 'model busy' } }]);
  });

  it.each([
    ['START', '{"action":"START","locomotive":"BB67000"}', 'set_locomotive_speed', [{ id: 1, speed: 100 }], 'Locomotive BB67000 started'],
    ['STOP', '{"action":"STOP","locomotive":"1"}', 'set_locomotive_speed', [{ id: 1, speed: 0 }], 'Locomotive BB67000 stopped'],
    ['SPEED', '{"action":"SPEED","locomotive":"BB67000","speed":"40"}', 'set_locomotive_speed', [{ id: 1, speed: 40 }], 'Speed of BB67000 set to 40'],
    ['TOGGLE', '{"action":"TOGGLE","turnout":"4"}', 'activate_track_next_path', [{ id: 40 }], 'Aiguillage 4 switched'],
    ['TRAVEL', '{"action":"TRAVEL","locomotive":"BB67000","block":"gare"}', 'create_travel_request', [{ locomotiveId: 1, targetBlockId: 2, exitSide: null, targetSide: null }], 'Travel of BB67000 to Gare started'],
  ])('%s runs when validated, and a failure keeps the dialog with its error', async (_action, reply, command, args, message) => {
    const p = await page();
    p.transport.on(command, 12).on('goto', null);
    await heard(p, reply, 'ordre');
    await p.voice.runVoiceCommand();
    expect(p.sent(command)).toEqual(args);
    if (command === 'create_travel_request') expect(p.sent('goto')).toEqual([{ id: 12 }]);
    expect(p.logs().at(-1)).toMatchObject({ severity: 'Info', message });
    expect(p.state().state).toBe('OFF');

    p.transport.fail(command, 'Refused in Edit mode');
    await heard(p, reply, 'ordre');
    await p.voice.runVoiceCommand();
    expect(p.state()).toMatchObject({ state: 'ready', countdown: null, command: { error: 'Refused in Edit mode' } });
    expect(p.logs().at(-1)).toMatchObject({ severity: 'Error', params: { error: 'Refused in Edit mode' } });
    await vi.advanceTimersByTimeAsync(6000);
    expect(p.sent(command)).toHaveLength(2);
  });

  it('without a recogniser: one log entry for the page, a toast for each press', async () => {
    const p = await page({ recogniser: false });
    await p.voice.pressMicrophone();
    await p.voice.pressMicrophone();
    expect(p.logs()).toEqual([expect.objectContaining({ severity: 'Error', key: 'voice.logs.not_supported', params: {}, source: 'Voice' })]);
    expect(p.logs()[0].message).toBeUndefined();
    expect(p.toasts()).toBe(2);
    expect(p.state().state).toBe('OFF');
  });

  it('files dragged over the window reach only the open install dialog; a drop installs the first', async () => {
    const p = await page({ model: false });
    p.voice.fileDrop('enter');
    expect(p.state().dropHover).toBe(false);
    await p.voice.pressMicrophone();
    p.voice.fileDrop('enter');
    expect(p.state().dropHover).toBe(true);
    p.voice.fileDrop('leave');
    expect(p.state().dropHover).toBe(false);
    let finish!: (value: unknown) => void;
    p.transport.on('install_voice_model', () => new Promise((resolve) => (finish = resolve)));
    p.voice.fileDrop('drop', ['/in/voice-command-2.0.1.zip', '/in/other.zip']);
    expect(p.state().install).toEqual({ kind: 'installing' });
    p.voice.fileDrop('enter');
    p.voice.fileDrop('drop', ['/in/other.zip']);
    expect(p.state().dropHover).toBe(false);
    finish(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(p.sent('install_voice_model')).toEqual([{ path: '/in/voice-command-2.0.1.zip' }]);
    expect(p.state().install).toEqual({ kind: 'installed' });
    p.transport.fail('install_voice_model', 'voice.error.wrong_archive');
    await p.voice.installVoiceModel('/in/x.zip');
    expect(p.state().install).toEqual({ kind: 'error', key: 'voice.error.wrong_archive', params: { name: 'voice-command-2.0.1.zip' } });
  });

  it('page log ids rise strictly, also within one millisecond', async () => {
    const { nextPageLogId } = await import('./pageLog');
    const now = Date.now() + 1000;
    const first = nextPageLogId(now);
    expect(first).toBe(now);
    expect([nextPageLogId(now), nextPageLogId(now - 500), nextPageLogId(now + 10)]).toEqual([now + 1, now + 2, now + 10]);
  });
});
