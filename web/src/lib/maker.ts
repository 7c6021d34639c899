// The maker's addresses the page shows or opens: its web site, its contact for
// reports saved as a file, its download page, where the voice module is
// published and where its tutorials and documentation are. No host of the
// maker's web service is known yet: like the back end's defaults they sit on
// ".invalid", which never resolves.

export const MAKER = {
  website: 'https://ferrovanta.invalid',
  contact: 'support@ferrovanta.invalid',
  downloadPage: 'https://ferrovanta.invalid/download',
  /** The voice archive is at this address, then "/downloads/" and its file name. */
  voiceDownloads: 'https://ferrovanta.invalid',
  /** The tutorials and documentation the assistant links to: this address, then the language's path. */
  guideSite: 'https://ferrovanta.invalid',
} as const;

/** "fr" for a French page, else "en": the languages the maker's notes and pages come in. */
export function siteLanguage(language: string | undefined): 'fr' | 'en' {
  return (language ?? '').startsWith('fr') ? 'fr' : 'en';
}
