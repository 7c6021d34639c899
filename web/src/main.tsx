import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-ext-400.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-ext-600.css';
import './ui/styles.css';
import { followBackendLanguage, sendLocale } from './i18n';
import { App } from './ui/App';

// The back end's menu changes the language; the back end's own texts (menu,
// title, close box) follow the page's language from the start.
followBackendLanguage()
  .then(() => sendLocale())
  .catch((error: unknown) => console.error('language sync:', error));

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
