import type { TFunction } from 'i18next';
import { describe, expect, it } from 'vitest';
import { formatNumber } from '../../lib/format';
import { issueKey, issueText, type LayoutIssue } from '../../lib/layoutChecks';
import { issueTitle, keyOccurrences } from './targetTexts';

const at = { x: 0, y: 0, z: 0 };

describe("the markers' click targets", () => {
  it('keep the name of each marker when issues are found before it, two joints of one pair apart', () => {
    const step = (a: number, b: number): LayoutIssue => ({ kind: 'step', a: { track: a, port: 1 }, b: { track: b, port: 2 }, difference: 3, at });
    const steep = (track: number): LayoutIssue => ({ kind: 'too_steep', track, grade: 0.05, at });
    const names = (issues: LayoutIssue[]) => {
      const list = issues.map((issue) => ({ key: issueKey(issue) }));
      const nths = keyOccurrences(list);
      return list.map(({ key }, i) => `${key}#${nths[i]}`);
    };
    const before = names([step(1, 2), step(1, 2), steep(5)]);
    expect(new Set(before).size).toBe(3);
    const after = names([steep(9), step(3, 4), step(1, 2), steep(7), step(1, 2), steep(5)]);
    expect(after.filter((name) => before.includes(name))).toEqual(before);
  });

  it('translate an issue once while its language and unit stay, and say what a fresh translation says', () => {
    let calls = 0;
    const translate = ((key: string, params?: Record<string, unknown>) => {
      calls += 1;
      return `${key} ${JSON.stringify(params)}`;
    }) as unknown as TFunction;
    const issue: LayoutIssue = { kind: 'clearance', tracks: [1, 2], clearance: 41.6, required: 80, at };
    const fresh = (unit: 'mm' | 'in', language: string) => issueText(structuredClone(issue), translate, unit, (v, d) => formatNumber(v, d, language));
    const expected = fresh('mm', 'de');
    calls = 0;
    expect(issueTitle(issue, translate, 'mm', 'de')).toBe(expected);
    expect(issueTitle(issue, translate, 'mm', 'de')).toBe(expected);
    expect(calls).toBe(1);
    expect(issueTitle(issue, translate, 'in', 'de')).toBe(fresh('in', 'de'));
    expect(issueTitle(issue, translate, 'in', 'en')).toBe(fresh('in', 'en'));
    expect(fresh('in', 'en')).not.toBe(fresh('in', 'de'));
  });
});
