// The page's translation set-up: English and French tables, the start language
// (address, then the remembered choice, then the web view's languages), English
// as the fallback for any key a table lacks, and the language switch that
// follows the back end's "language-changed" event.
import i18next, { type i18n, type InitOptions } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { invoke, listen, type Unsubscribe } from '../bridge';
import { en } from './en';
import { fr } from './fr';

export const SUPPORTED_LANGUAGES = ['en', 'fr'] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

/** Where the chosen language is remembered between runs. */
export const LANGUAGE_STORAGE_KEY = 'i18nextLng';

export const resources = {
  en: { translation: en },
  fr: { translation: fr },
} as const;

export const i18nOptions: InitOptions = {
  resources,
  fallbackLng: 'en',
  supportedLngs: [...SUPPORTED_LANGUAGES],
  // "fr-FR" from the system is kept as the current language and resolves
  // through "fr" to "en".
  nonExplicitSupportedLngs: true,
  // The tables are in the bundle: ready before the first render.
  initAsync: false,
  // Error texts from the back end are looked up as keys and shown as they
  // are when missing: a colon or a dot in them must not split them.
  nsSeparator: false,
  // React escapes what it renders; escaping here would show entities.
  interpolation: { escapeValue: false },
  detection: {
    order: ['querystring', 'localStorage', 'navigator'],
    lookupQuerystring: 'lng',
    lookupLocalStorage: LANGUAGE_STORAGE_KEY,
    caches: ['localStorage'],
  },
};

/** A separate, initialised instance (tests and tools); the page uses the default one. */
export function createI18n(options: InitOptions = {}): i18n {
  const instance = i18next.createInstance();
  void instance
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({ ...i18nOptions, ...options });
  return instance;
}

void i18next.use(LanguageDetector).use(initReactI18next).init(i18nOptions);

/**
 * Follows the back end's language: the menu's language items reach the page as
 * "language-changed" with "en" or "fr". Anything else is ignored.
 */
export function followBackendLanguage(instance: i18n = i18next): Promise<Unsubscribe> {
  return listen('language-changed', ({ payload }) => {
    if (!isSupportedLanguage(payload) || payload === instance.language) return;
    void instance.changeLanguage(payload);
  });
}

/**
 * Tells the back end the page's language, so that its own texts follow. The
 * table in use is sent rather than the system's code: the back end only knows
 * "fr" and "fr-FR" as French, and a page showing French for "fr-CA" must not
 * get an English menu.
 */
export function sendLocale(instance: i18n = i18next): Promise<null> {
  return invoke('set_locale', { lang: instance.resolvedLanguage ?? instance.language });
}

function isSupportedLanguage(value: unknown): value is Language {
  return typeof value === 'string' && (SUPPORTED_LANGUAGES as readonly string[]).includes(value);
}

export default i18next;
