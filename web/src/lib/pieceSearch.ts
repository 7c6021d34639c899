// Finding catalogue pieces by typed text: the track library's search field and
// the suggestion bar's query share these rules. Accents are dropped and case
// ignored on both sides; every word of the query must occur in the piece's
// text, or, without its hyphens, in that text with spaces and hyphens removed
// (so "c-track" and "ctrack" both find "C Track").

import type { TrackDefinition } from '../bridge/types';

/** Decomposed, without combining marks, lower case. */
export function normalizeText(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

export type SearchablePiece = Pick<TrackDefinition, 'reference' | 'label' | 'vendor' | 'series'>;

/** The text a query is matched against: reference, label, vendor and series. */
export function pieceText(piece: SearchablePiece): string {
  return normalizeText([piece.reference, piece.label, piece.vendor, piece.series ?? ''].join(' '));
}

export function queryWords(query: string): string[] {
  return normalizeText(query)
    .split(/\s+/)
    .filter((word) => word !== '');
}

/** True when every word of the query occurs in the piece's text; an empty query matches everything. */
export function matchesQuery(piece: SearchablePiece, query: string): boolean {
  const words = queryWords(query);
  if (words.length === 0) return true;
  const text = pieceText(piece);
  const squeezed = text.replace(/[\s-]+/g, '');
  return words.every((word) => text.includes(word) || squeezed.includes(word.replace(/-/g, '')));
}

/** Numeric-aware comparison: "2" before "10". */
export const naturalCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
export const naturalCompare = (a: string, b: string): number => naturalCollator.compare(a, b);
