import { describe, expect, it } from 'vitest';
import { en } from './en';
import { fr } from './fr';

function keyPaths(table: object, prefix = ''): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    value !== null && typeof value === 'object'
      ? keyPaths(value as object, `${prefix}${key}.`)
      : [`${prefix}${key}`],
  );
}

describe('translation tables', () => {
  it('have the same keys in English and French', () => {
    expect(keyPaths(fr).sort()).toEqual(keyPaths(en).sort());
  });
});
