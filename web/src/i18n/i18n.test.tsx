import { renderToStaticMarkup } from 'react-dom/server';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { flushPromises, MockTransport } from '../bridge/mock';
import { RichText } from './RichText';

const LANGUAGE_STORAGE_KEY = 'i18nextLng';

// The language detector remembers whether local storage works the first time it
// looks, so every test takes a fresh copy of the modules after setting up its
// browser.
async function fresh() {
  vi.resetModules();
  const i18nModule = await import('.');
  const bridge = await import('../bridge');
  return { ...i18nModule, setTransport: bridge.setTransport };
}

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

/** A browser-like place for the language detector: address, storage, preferred languages. */
function browser({ search = '', stored, languages = ['en-US'] }: { search?: string; stored?: string; languages?: string[] }) {
  const localStorage = new MemoryStorage();
  if (stored) localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
  vi.stubGlobal('window', { location: { search, hash: '', pathname: '/' }, localStorage });
  vi.stubGlobal('localStorage', localStorage);
  vi.stubGlobal('navigator', { languages, language: languages[0] });
  return localStorage;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('start language', () => {
  it('takes the web view language when nothing is stored, French tables for fr-FR', async () => {
    const storage = browser({ languages: ['fr-FR', 'fr'] });
    const i18n = (await fresh()).createI18n();
    expect(i18n.language).toBe('fr-FR');
    expect(i18n.t('common.cancel')).toBe('Annuler');
    expect(i18n.t('block.state.occupied')).toBe('OCCUPÉ');
    expect(storage.getItem(LANGUAGE_STORAGE_KEY)).toBe('fr-FR');
  });

  it.each([
    { name: 'address before storage', search: '?lng=fr', stored: 'en', languages: ['en'], expected: 'fr' },
    { name: 'storage before web view', search: '', stored: 'fr', languages: ['en-GB'], expected: 'fr' },
    { name: 'unsupported web view language', search: '', stored: undefined, languages: ['de-DE'], expected: 'en' },
  ])('$name', async ({ search, stored, languages, expected }) => {
    browser({ search, stored, languages });
    expect((await fresh()).createI18n().resolvedLanguage).toBe(expected);
  });

  it('starts from the web view when local storage cannot be used', async () => {
    vi.stubGlobal('window', {
      location: { search: '', hash: '', pathname: '/' },
      get localStorage(): Storage {
        throw new Error('denied');
      },
    });
    vi.stubGlobal('navigator', { languages: ['fr-CA'], language: 'fr-CA' });
    const i18n = (await fresh()).createI18n();
    expect(i18n.t('common.close')).toBe('Fermer');
  });

  it('remembers a change of language', async () => {
    const storage = browser({ languages: ['en'] });
    const i18n = (await fresh()).createI18n();
    await i18n.changeLanguage('fr');
    expect(storage.getItem(LANGUAGE_STORAGE_KEY)).toBe('fr');
  });
});

describe('texts', () => {
  let createI18n: Awaited<ReturnType<typeof fresh>>['createI18n'];
  beforeAll(async () => {
    createI18n = (await fresh()).createI18n;
  });
  const fixed = (lng: string) => createI18n({ lng });

  it('picks plural leaves by each language rule', () => {
    const en = fixed('en');
    const fr = fixed('fr');
    expect(en.t('dialog.unknown_track_refs.title', { count: 0 })).toBe('0 unknown tracks were removed');
    expect(en.t('dialog.unknown_track_refs.title', { count: 1 })).toBe('1 unknown track was removed');
    expect(fr.t('dialog.unknown_track_refs.title', { count: 0 })).toBe('0 voie inconnue a été retirée');
    expect(fr.t('dialog.unknown_track_refs.title', { count: 2 })).toBe('2 voies inconnues ont été retirées');
  });

  it('uses the plain key as the singular when only "_other" exists', () => {
    const en = fixed('en');
    expect(en.t('print.sheets_preset', { count: 1 })).toBe('1 sheet');
    expect(en.t('print.sheets_preset', { count: 4 })).toBe('4 sheets');
    expect(fixed('fr').t('print.sheets_preset', { count: 0 })).toBe('0 feuille');
  });

  it('translates a state key passed as a parameter inside a log text', () => {
    const params = { id: '4', name: 'Gare', state: 'block.state.occupied' };
    expect(fixed('en').t('log.infrastructure.block_occupancy', params)).toBe('Block 4 (Gare) is now OCCUPIED');
    expect(fixed('fr').t('log.infrastructure.block_occupancy', params)).toBe('Canton 4 (Gare) : OCCUPÉ');
    expect(
      fixed('en').t('log.infrastructure.sensor_state', { id: '2', address: 'S88 1:3', state: 'sensor.state.inactive' }),
    ).toBe('Sensor 2 (S88 1:3) state → INACTIVE');
  });

  it('inserts values without HTML escaping and keeps absent placeholders', () => {
    const en = fixed('en');
    expect(en.t('log.project.loaded', { path: '<home>/a & b.fvx' })).toBe('Project loaded: <home>/a & b.fvx');
    expect(en.t('travel.error.no_path', { from_block: 'A', from_side: 'Start' })).toBe(
      'No path found from "A" (Start). Reachable blocks: {{reachable_blocks}}.',
    );
  });

  it('shows an unknown key as itself, colons and all', () => {
    const fr = fixed('fr');
    expect(fr.t('log.unheard.of')).toBe('log.unheard.of');
    expect(fr.t('Connection refused: 127.0.0.1:21105')).toBe('Connection refused: 127.0.0.1:21105');
  });

  it('falls back to English for a key the current table lacks, and back-end keys are in both', () => {
    const fr = fixed('fr-FR');
    expect(fr.t('locomotive.save_changes')).toBe('ENREGISTRER');
    expect(fixed('en').t('locomotive.save_changes')).toBe('locomotive.save_changes');
    expect(fr.t('train.error.train_not_found')).toBe('Train introuvable');
  });
});

describe('rich texts', () => {
  let createI18n: Awaited<ReturnType<typeof fresh>>['createI18n'];
  beforeAll(async () => {
    createI18n = (await fresh()).createI18n;
  });

  function render(lng: string, i18nKey: string, values: Record<string, unknown>, tag: string) {
    const i18n = createI18n({ lng });
    return renderToStaticMarkup(
      <I18nextProvider i18n={i18n}>
        <RichText i18nKey={i18nKey} values={values} components={{ [tag]: <a href="#select" /> }} />
      </I18nextProvider>,
    );
  }

  it('wraps the tagged name in the given component, in both languages', () => {
    const values = { speed: 40, asked: 60, unit: 'km/h', name: 'Gare' };
    expect(render('en', 'train.auto_speed.explain_limit_block_ahead', values, 'place')).toBe(
      'Slows to 40 km/h instead of 60 km/h: limit of block <a href="#select">Gare</a>, ahead.',
    );
    expect(render('fr', 'train.auto_speed.explain_locomotive', { ...values, name: 'BB 67000' }, 'loco')).toBe(
      'Roule à 40 km/h au lieu de 60 km/h : <a href="#select">BB 67000</a> ne peut pas aller plus vite.',
    );
  });

  it('keeps markup inside a value as text', () => {
    const html = render('en', 'train.auto_speed.explain_limit_track_under', { speed: 1, asked: 2, unit: 'mph', name: '<b>T:3</b> & co' }, 'place');
    expect(html).toContain('<a href="#select">&lt;b&gt;T:3&lt;/b&gt; &amp; co</a>');
  });
});

describe('language of the back end', () => {
  it('switches on "language-changed" only to a different, known language', async () => {
    browser({});
    const { createI18n, followBackendLanguage, setTransport } = await fresh();
    const i18n = createI18n({ lng: 'en' });
    const mock = new MockTransport();
    setTransport(mock);
    const off = await followBackendLanguage(i18n);

    mock.fire('language-changed', 'fr');
    await flushPromises();
    expect(i18n.language).toBe('fr');
    expect(i18n.t('menu.file')).toBe('Fichier');

    const changes: string[] = [];
    i18n.on('languageChanged', (lng) => changes.push(lng));
    mock.fire('language-changed', 'fr');
    mock.fire('language-changed', 'de');
    mock.fire('language-changed', { lang: 'en' });
    await flushPromises();
    expect(changes).toEqual([]);

    mock.fire('language-changed', 'en');
    await flushPromises();
    expect(i18n.t('menu.file')).toBe('File');

    off();
    mock.fire('language-changed', 'fr');
    await flushPromises();
    expect(i18n.language).toBe('en');
  });

  it('sends the language of the table in use with set_locale', async () => {
    browser({ languages: ['fr-CA'] });
    const { createI18n, sendLocale, setTransport } = await fresh();
    const i18n = createI18n();
    const mock = new MockTransport().on('set_locale', null);
    setTransport(mock);
    await sendLocale(i18n);
    expect(mock.calls).toEqual([{ command: 'set_locale', args: { lang: 'fr' } }]);
  });
});
