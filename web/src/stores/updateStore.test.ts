// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import {
  CHECK_PERIOD_MS,
  FIRST_CHECK_MS,
  checkForUpdate,
  dismissUpdate,
  downloadPageFor,
  noticeVersion,
  notesFor,
  openUpdateDialog,
  releaseDate,
  startAutomaticChecks,
  useUpdateStore,
  type LatestRelease,
} from './updateStore';

const RELEASE: LatestRelease = {
  version: '2.7.0',
  pub_date: '2026-03-07',
  notes: { en: { title: 'Turntables', url: 'https://example.org/notes-en' } },
  download_page: { fr: 'https://example.org/fr', en: 'https://example.org/en' },
};

let transport: MockTransport;

beforeEach(() => {
  transport = new MockTransport();
  setTransport(transport);
  useUpdateStore.setState({ update: null, currentVersion: null, dismissedVersion: null, dialog: 'closed', error: null });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  setTransport(null);
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('update checks', () => {
  it.each([
    ['manual, newer', true, { update: RELEASE, current_version: '2.6.1' }, { dialog: 'available', update: RELEASE, currentVersion: '2.6.1' }],
    ['manual, up to date', true, { update: null, current_version: '2.6.1' }, { dialog: 'up_to_date', update: null }],
    ['automatic, newer', false, { update: RELEASE, current_version: '2.6.1' }, { dialog: 'closed', update: RELEASE }],
    ['manual, no version in the reply', true, { update: null }, { dialog: 'up_to_date', currentVersion: '2.6.0' }],
  ])('%s', async (_name, manual, reply, expected) => {
    useUpdateStore.setState({ currentVersion: '2.6.0' });
    transport.on('check_for_update', reply);
    await checkForUpdate(manual);
    expect(useUpdateStore.getState()).toMatchObject(expected);
  });

  it.each([
    ['manual', true, { dialog: 'error', error: 'could not resolve host' }],
    ['automatic', false, { dialog: 'closed', error: null }],
  ])('a %s failure', async (_name, manual, expected) => {
    transport.fail('check_for_update', 'could not resolve host');
    await checkForUpdate(manual);
    expect(useUpdateStore.getState()).toMatchObject(expected);
    expect(console.warn).toHaveBeenCalledOnce();
  });

  it('shows "checking" while a manual check runs, and one check at a time', async () => {
    let answer!: (value: unknown) => void;
    transport.on('check_for_update', () => new Promise((resolve) => (answer = resolve)));
    const automatic = checkForUpdate(false);
    const manual = checkForUpdate(true);
    expect(useUpdateStore.getState().dialog).toBe('checking');
    answer({ update: RELEASE, current_version: '2.6.1' });
    await Promise.all([automatic, manual]);
    expect(transport.calls.filter((call) => call.command === 'check_for_update')).toHaveLength(1);
    expect(useUpdateStore.getState().dialog).toBe('available');
  });

  it('a dialog closed during the check stays closed', async () => {
    let answer!: (value: unknown) => void;
    transport.on('check_for_update', () => new Promise((resolve) => (answer = resolve)));
    const manual = checkForUpdate(true);
    useUpdateStore.setState({ dialog: 'closed' });
    answer({ update: RELEASE, current_version: '2.6.1' });
    await manual;
    expect(useUpdateStore.getState().dialog).toBe('closed');
  });

  it('checks 10 s after the start, then every 24 h, until stopped', async () => {
    vi.useFakeTimers();
    transport.on('check_for_update', { update: null, current_version: '2.6.1' });
    const count = () => transport.calls.filter((call) => call.command === 'check_for_update').length;
    const stop = startAutomaticChecks();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(count()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS);
    expect(count()).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS * 2);
    expect(count()).toBe(2);
    expect(useUpdateStore.getState().dialog).toBe('closed');
  });

  it('the notice offers an update not dismissed; dismissing is kept and a newer one shows again', () => {
    expect(noticeVersion({ update: null, dismissedVersion: null })).toBeNull();
    expect(noticeVersion({ update: RELEASE, dismissedVersion: null })).toBe('2.7.0');
    useUpdateStore.setState({ update: RELEASE });
    openUpdateDialog();
    expect(useUpdateStore.getState().dialog).toBe('available');
    dismissUpdate();
    expect(useUpdateStore.getState()).toMatchObject({ dialog: 'closed', dismissedVersion: '2.7.0' });
    expect(localStorage.getItem('ferrovanta.update.dismissed')).toBe('2.7.0');
    expect(noticeVersion(useUpdateStore.getState())).toBeNull();
    expect(noticeVersion({ update: { ...RELEASE, version: '2.7.1' }, dismissedVersion: '2.7.0' })).toBe('2.7.1');
  });

  it('without a known update the notice opens nothing', () => {
    openUpdateDialog();
    expect(useUpdateStore.getState().dialog).toBe('closed');
  });
});

describe('release texts', () => {
  it.each([
    ['notes in the language', 'en', RELEASE, 'https://example.org/notes-en'],
    ['English notes for a French page', 'fr', RELEASE, 'https://example.org/notes-en'],
    ['French notes', 'fr', { ...RELEASE, notes: { ...RELEASE.notes, fr: { url: 'https://example.org/notes-fr' } } }, 'https://example.org/notes-fr'],
    ['no notes', 'fr', { version: '2.7.0' }, null],
  ] as const)('%s', (_name, language, release, url) => {
    expect(notesFor(release, language)?.url ?? null).toBe(url);
  });

  it.each([
    ['fr', RELEASE, 'https://example.org/fr'],
    ['fr', { version: '2.7.0', download_page: { en: 'https://example.org/en' } }, 'https://example.org/en'],
    ['en', { version: '2.7.0' }, 'https://ferrovanta.invalid/download'],
  ] as const)('download page for %s', (language, release, page) => {
    expect(downloadPageFor(release, language)).toBe(page);
  });

  it.each([
    ['2026-03-07', 'en', 'March 7, 2026'],
    ['2026-03-07', 'fr', '7 mars 2026'],
    // The day as written, whatever time of day or zone follows it.
    ['2026-01-01T00:30:00-11:00', 'fr', '1 janvier 2026'],
    ['soon', 'en', null],
    [null, 'en', null],
  ] as const)('release date %j in %s', (date, language, text) => {
    expect(releaseDate(date, language)).toBe(text);
  });
});
