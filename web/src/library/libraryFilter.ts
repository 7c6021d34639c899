// The track library's rules: the order of the pieces, the filter values it
// offers, and which pieces it lists for the search, the pills and, while the
// user chains pieces from a free end, compatibility with the piece laid last.

import type { TrackDefinition } from '../bridge/types';
import { matchesQuery, naturalCompare } from '../lib/pieceSearch';

/** null means "all"; the scale filter also takes "none" for pieces without a scale. */
export interface LibraryFilters {
  brand: string | null;
  series: string | null;
  type: string | null;
  scale: string | null;
}

export const NO_FILTERS: LibraryFilters = { brand: null, series: null, type: null, scale: null };

/** By vendor, series (absent as empty), reference (numeric-aware), then id. */
export function comparePieces(a: TrackDefinition, b: TrackDefinition): number {
  return (
    naturalCompare(a.vendor, b.vendor) ||
    naturalCompare(a.series ?? '', b.series ?? '') ||
    naturalCompare(a.reference, b.reference) ||
    a.id - b.id
  );
}

const distinctSorted = (values: Iterable<string>): string[] => [...new Set(values)].sort(naturalCompare);

export interface FilterOptions {
  brands: string[];
  /** Empty: the series group is not shown. */
  series: string[];
  types: string[];
  /** The set scales; the "no scale" pill is always offered besides. */
  scales: string[];
}

export function filterOptions(pieces: readonly TrackDefinition[], brand: string | null): FilterOptions {
  const ofBrand = brand === null ? pieces : pieces.filter((piece) => piece.vendor === brand);
  return {
    brands: distinctSorted(pieces.map((piece) => piece.vendor)),
    series: distinctSorted(ofBrand.flatMap((piece) => (piece.series ? [piece.series] : []))),
    types: distinctSorted(pieces.map((piece) => piece.track_type)),
    scales: distinctSorted(pieces.flatMap((piece) => (piece.scale ? [piece.scale] : []))),
  };
}

/** The series filter in force: one that the chosen brand does not offer counts as all. */
export function effectiveSeries(filters: LibraryFilters, options: FilterOptions): string | null {
  return filters.series !== null && options.series.includes(filters.series) ? filters.series : null;
}

/** Pieces of the same vendor and scale (both without a scale count as the same). */
export function isCompatible(piece: TrackDefinition, with_: TrackDefinition): boolean {
  return piece.vendor === with_.vendor && (piece.scale ?? null) === (with_.scale ?? null);
}

export interface LibraryView {
  pieces: TrackDefinition[];
  options: FilterOptions;
  /** The piece laid last, when only pieces that fit it are listed. */
  compatibleWith: TrackDefinition | null;
}

/**
 * The listed pieces in order. `chainedFrom` is the piece laid last while a
 * suggestion anchor exists (else null).
 */
export function libraryView(
  definitions: Record<string, TrackDefinition>,
  query: string,
  filters: LibraryFilters,
  chainedFrom: TrackDefinition | null,
): LibraryView {
  const all = Object.values(definitions);
  const options = filterOptions(all, filters.brand);
  const series = effectiveSeries(filters, options);
  const pieces = all
    .filter(
      (piece) =>
        (filters.brand === null || piece.vendor === filters.brand) &&
        (series === null || piece.series === series) &&
        (filters.type === null || piece.track_type === filters.type) &&
        (filters.scale === null || (filters.scale === 'none' ? !piece.scale : piece.scale === filters.scale)) &&
        (chainedFrom === null || isCompatible(piece, chainedFrom)) &&
        matchesQuery(piece, query),
    )
    .sort(comparePieces);
  return { pieces, options, compatibleWith: chainedFrom };
}
