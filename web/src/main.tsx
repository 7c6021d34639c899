import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter/index.css';
import './ui/styles.css';
import { followBackendLanguage, sendLocale } from './i18n';
import { installTestHook } from './testHook';
import { App } from './ui/App';
import { applyTheme, followInputModality, storedTheme } from './ui/theme';

// The back end's menu changes the language; the back end's own texts (menu,
// title, close box) follow the page's language from the start.
followBackendLanguage()
  .then(() => sendLocale())
  .catch((error: unknown) => console.error('language sync:', error));

installTestHook();
applyTheme(storedTheme());
followInputModality();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
