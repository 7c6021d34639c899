// What names and labels the issue markers' click targets, kept from one
// placing to the next: a target's element is named by its issue's key and how
// many markers before it share that key, and its text is kept with its issue.

import type { TFunction } from 'i18next';
import { formatNumber, type lengthUnit } from '../../lib/format';
import { issueText, type LayoutIssue } from '../../lib/layoutChecks';

/**
 * For each issue key in order, how many before it have the same key (two
 * joints between the same tracks share one): with the key it names a marker,
 * and an issue found before it changes neither.
 */
export function keyOccurrences(list: readonly { key: string }[]): number[] {
  const seen = new Map<string, number>();
  return list.map(({ key }) => {
    const nth = seen.get(key) ?? 0;
    seen.set(key, nth + 1);
    return nth;
  });
}

type Unit = ReturnType<typeof lengthUnit>;

const titles = new WeakMap<LayoutIssue, { t: TFunction; unit: Unit; language: string; text: string }>();

/**
 * An issue's text as its target's tooltip, kept with the issue: the checks
 * hand back the same issue objects while they stand, so targets mounted again
 * (the camera moved, or issues came before them) translate nothing.
 */
export function issueTitle(issue: LayoutIssue, t: TFunction, unit: Unit, language: string): string {
  const known = titles.get(issue);
  if (known && known.t === t && known.unit === unit && known.language === language) return known.text;
  const text = issueText(issue, t, unit, (value: number, decimals: number) => formatNumber(value, decimals, language));
  titles.set(issue, { t, unit, language, text });
  return text;
}

