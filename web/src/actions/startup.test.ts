// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import type { EventCallback } from '../bridge/transport';
import { FULL_READ_COMMANDS } from '../bridge/commands';
import { useViewStore } from '../stores/viewStore';
import { startPage } from './startup';

// A back end whose event stream opens only when the test says so.
class SlowStream extends MockTransport {
  private open!: () => void;
  private readonly opened = new Promise<void>((resolve) => (this.open = resolve));

  override subscribe(event: string, callback: EventCallback): Promise<() => void> {
    return this.opened.then(() => super.subscribe(event, callback));
  }

  openStream(): void {
    this.open();
  }
}

afterEach(() => {
  setTransport(null);
  useViewStore.setState({ catalogueFailed: false });
});

describe('start-up', () => {
  it('reads the project and the catalogue only once the events flow', async () => {
    const mock = new SlowStream();
    for (const command of FULL_READ_COMMANDS) mock.on(command, null);
    mock.on('get_track_definitions', []);
    for (const command of ['sync_console_visibility', 'get_auto_reopen_error', 'get_camera_state', 'get_skipped_tracks', 'get_recovery']) {
      mock.on(command, null);
    }
    setTransport(mock);
    const stop = startPage();
    await flushPromises();
    const reads = () => mock.commands().filter((command) => (FULL_READ_COMMANDS as readonly string[]).includes(command) || command === 'get_track_definitions');
    expect(reads()).toEqual([]);
    mock.openStream();
    await flushPromises();
    expect(reads()).toContain('get_track_definitions');
    expect(reads().filter((command) => command !== 'get_track_definitions')).toEqual([...FULL_READ_COMMANDS]);
    expect(mock.hasListener('project-loaded')).toBe(true);
    expect(useViewStore.getState().catalogueFailed).toBe(false);
    stop();
  });

  it('tells the view when the catalogue cannot be read, so it draws what it can without it', async () => {
    const mock = new MockTransport();
    for (const command of FULL_READ_COMMANDS) mock.on(command, null);
    mock.fail('get_track_definitions', 'no catalogue');
    for (const command of ['sync_console_visibility', 'get_auto_reopen_error', 'get_camera_state', 'get_skipped_tracks', 'get_recovery']) {
      mock.on(command, null);
    }
    setTransport(mock);
    const stop = startPage();
    await flushPromises();
    expect(useViewStore.getState().catalogueFailed).toBe(true);
    stop();
  });
});
