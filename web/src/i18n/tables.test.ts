import { describe, expect, it } from 'vitest';
import { en } from './en';
import { fr } from './fr';

type Table = { [key: string]: string | Table };

function leaves(table: Table, prefix = ''): Map<string, string> {
  const result = new Map<string, string>();
  for (const [key, value] of Object.entries(table)) {
    if (typeof value === 'string') result.set(prefix + key, value);
    else for (const [path, text] of leaves(value, `${prefix}${key}.`)) result.set(path, text);
  }
  return result;
}

const english = leaves(en);
const french = leaves(fr);

/** The placeholders, nested keys and rich-text tags of a text, which both languages must share. */
function markers(text: string): string[] {
  const found = [
    ...[...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => `{{${m[1]}}}`),
    ...[...text.matchAll(/\$t\(([^)]*)\)/g)].map((m) => `$t(${m[1]})`),
    ...[...text.matchAll(/<\/?(\w+)>/g)].map((m) => m[0]),
  ];
  return [...new Set(found)].sort();
}

const PLURAL = /_(one|other)$/;

describe('translation tables', () => {
  it('hold every text: the same keys in both languages, French with one more', () => {
    expect(english.size).toBe(1597);
    expect(french.size).toBe(1598);
    const onlyFrench = [...french.keys()].filter((key) => !english.has(key));
    const onlyEnglish = [...english.keys()].filter((key) => !french.has(key));
    expect(onlyFrench).toEqual(['locomotive.save_changes']);
    expect(onlyEnglish).toEqual([]);
  });

  it('give every key the same placeholders, nested keys and tags in both languages', () => {
    const differing = [...english]
      .filter(([key, text]) => markers(text).join() !== markers(french.get(key) ?? '').join())
      .map(([key]) => key);
    expect(differing).toEqual([]);
  });

  it('have no empty text and no stray single-brace placeholder', () => {
    const bad = [...english, ...french]
      .filter(([, text]) => text.trim() === '' || /(^|[^{])\{\w+\}(?!\})/.test(text))
      .map(([key]) => key);
    expect(bad).toEqual([]);
  });

  it('give each plural key both its "one" and "other" forms, or a plain singular', () => {
    for (const table of [english, french]) {
      const bases = new Set([...table.keys()].filter((key) => PLURAL.test(key)).map((key) => key.replace(PLURAL, '')));
      const incomplete = [...bases].filter(
        (base) => !table.has(`${base}_other`) || !(table.has(`${base}_one`) || table.has(base)),
      );
      expect(incomplete).toEqual([]);
    }
  });

  it('keep the rich-text tags where the components expect them', () => {
    const tagged = [...english].filter(([, text]) => /<\w+>/.test(text)).map(([key, text]) => [key, markers(text)]);
    expect(tagged).toEqual([
      ['train.auto_speed.explain_locomotive', ['</loco>', '<loco>', '{{asked}}', '{{name}}', '{{speed}}', '{{unit}}']],
      ...[
        'block_under',
        'block_ahead',
        'track_under',
        'track_ahead',
        'diverging_under',
        'diverging_ahead',
        'divergingtrack_under',
        'divergingtrack_ahead',
      ].map((suffix) => [
        `train.auto_speed.explain_limit_${suffix}`,
        ['</place>', '<place>', '{{asked}}', '{{name}}', '{{speed}}', '{{unit}}'],
      ]),
    ]);
  });
});

// Every key the page's code names literally must exist in both tables. Keys built
// at run time (a prefix and a value) are checked where they are built.
const SOURCES = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const KEY_USES = [
  /\bt\(\s*(['"`])([\w.-]+)\1/g, // t('group.key', …)
  /\bi18nKey\s*=\s*\{?\s*(['"`])([\w.-]+)\1/g, // <RichText i18nKey="group.key" … />
];

function usedKeys(): { key: string; file: string }[] {
  return Object.entries(SOURCES).flatMap(([file, text]) =>
    KEY_USES.flatMap((pattern) => [...text.matchAll(pattern)].map((m) => ({ key: m[2], file }))),
  );
}

function resolves(table: Map<string, string>, key: string): string | undefined {
  return table.get(key) ?? table.get(`${key}_other`);
}

describe('keys used by the page', () => {
  const uses = usedKeys();

  it('are found in the code', () => {
    expect(uses.length).toBeGreaterThan(0);
  });

  it('exist in both tables with the same placeholders', () => {
    const problems = uses.flatMap(({ key, file }) => {
      const english_text = resolves(english, key);
      const french_text = resolves(french, key);
      if (english_text === undefined || french_text === undefined) return [`${file}: ${key} is missing`];
      if (markers(english_text).join() !== markers(french_text).join()) return [`${file}: ${key} differs`];
      return [];
    });
    expect(problems).toEqual([]);
  });
});
