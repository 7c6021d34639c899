// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import type { EventCallback } from '../bridge/transport';
import { FULL_READ_COMMANDS } from '../bridge/commands';
import { projectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import { STARTUP_READ_MEASURE, startPage } from './startup';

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
  performance.clearMeasures(STARTUP_READ_MEASURE);
  useViewStore.setState({ catalogueFailed: false });
});

describe('start-up', () => {
  it('reads the catalogue at once and the project only once the events flow', async () => {
    const mock = new SlowStream();
    for (const command of FULL_READ_COMMANDS) mock.on(command, null);
    mock.on('get_track_definitions', [7]);
    mock.on('get_track_definition', { id: 7, paths: [70], ports: [71] });
    mock.on('get_path', { id: 70 });
    mock.on('get_port', { id: 71 });
    for (const command of ['sync_console_visibility', 'get_auto_reopen_error', 'get_camera_state', 'get_skipped_tracks', 'get_recovery']) {
      mock.on(command, null);
    }
    setTransport(mock);
    const stop = startPage();
    await flushPromises();
    const projectReads = () => mock.commands().filter((command) => (FULL_READ_COMMANDS as readonly string[]).includes(command));
    // The catalogue does not hang on the project: all of it is in before the stream opens.
    expect(mock.commands()).toEqual(expect.arrayContaining(['get_track_definitions', 'get_track_definition', 'get_path', 'get_port']));
    expect(Object.keys(projectStore.store.getState().infra.definitions ?? {})).toEqual(['7']);
    expect(projectReads()).toEqual([]);
    expect(performance.getEntriesByName(STARTUP_READ_MEASURE)).toHaveLength(0);
    mock.openStream();
    await flushPromises();
    expect(projectReads()).toEqual([...FULL_READ_COMMANDS]);
    expect(mock.hasListener('project-loaded')).toBe(true);
    expect(useViewStore.getState().catalogueFailed).toBe(false);
    // The start-up read is over once both are in.
    expect(performance.getEntriesByName(STARTUP_READ_MEASURE)).toHaveLength(1);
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
