// The track library section of the side bar: a search shared with the
// suggestion bar's query, pills for brand, series, type and scale, the count,
// and one card per piece; a click takes the piece in hand for laying.

import { memo, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { setSelectedTrackDef } from '../actions/edit';
import type { TrackDefinition } from '../bridge/types';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { suggestions, useSuggestions } from '../tools/laying/suggestionState';
import { effectiveSeries, libraryView, NO_FILTERS, type LibraryFilters } from './libraryFilter';
import './library.css';

/** The pills' choices, kept in memory for the page's life. */
export const useLibraryFilters = create<LibraryFilters>(() => ({ ...NO_FILTERS }));
const setFilter = (changes: Partial<LibraryFilters>) => useLibraryFilters.setState(changes);

/** A card's click: with an anchor the piece becomes the preferred suggestion, then it is taken in hand. */
export async function pickLibraryPiece(piece: TrackDefinition): Promise<void> {
  if (useSuggestions.getState().anchor) suggestions.setPreferred(piece.id, null);
  await setSelectedTrackDef(piece);
}

export function TrackLibrary() {
  const { t } = useTranslation();
  const definitions = useProjectStore((state) => state.infra.definitions);
  const query = useSuggestions((state) => state.query);
  const anchored = useSuggestions((state) => state.anchor !== null);
  const lastDefId = useSuggestions((state) => state.lastDefId);
  const filters = useLibraryFilters();
  const selectedId = useEditStore((state) => state.selectedTrackDef?.id ?? null);
  const chainedFrom = anchored && lastDefId !== null ? (definitions?.[String(lastDefId)] ?? null) : null;
  const view = useMemo(
    () => (definitions ? libraryView(definitions, query, filters, chainedFrom) : null),
    [definitions, query, filters, chainedFrom],
  );
  if (!view) return null;
  const series = effectiveSeries(filters, view.options);
  return (
    <div className="fvu-library" data-testid="track-library">
      <input
        className="fvu-input fvu-library-search"
        type="search"
        data-testid="library-search"
        placeholder={t('library.search_placeholder')}
        value={query}
        onChange={(event) => suggestions.setQuery(event.target.value)}
      />
      <Pills
        group="brand"
        label={t('library.brand')}
        all={t('library.all')}
        values={view.options.brands.map((v) => [v, v])}
        value={filters.brand}
        onChange={(brand) => setFilter({ brand })}
      />
      {view.options.series.length > 0 ? (
        <Pills
          group="series"
          label={t('library.series')}
          all={t('library.all_series')}
          values={view.options.series.map((v) => [v, v])}
          value={series}
          onChange={(value) => setFilter({ series: value })}
        />
      ) : null}
      <Pills
        group="type"
        label={t('library.type')}
        all={t('library.all_types')}
        values={view.options.types.map((v) => [v, v])}
        value={filters.type}
        onChange={(type) => setFilter({ type })}
      />
      <Pills
        group="scale"
        label={t('library.scale')}
        all={t('library.all_scales')}
        values={[...view.options.scales.map((v): [string, string] => [v, v]), ['none', t('library.no_scale')]]}
        value={filters.scale}
        onChange={(scale) => setFilter({ scale })}
      />
      {view.compatibleWith ? (
        <div className="fvu-list-help" data-testid="library-compatible">
          {t('library.compatible_only', {
            vendor: view.compatibleWith.vendor,
            scale: view.compatibleWith.scale ? ` ${view.compatibleWith.scale}` : '',
          })}
        </div>
      ) : null}
      <div className="fvu-card-meta" data-testid="library-count">
        {t('library.tracks_count', { count: view.pieces.length })}
      </div>
      <div className="fvu-list fvu-library-list">
        {view.pieces.map((piece) => (
          <PieceCard key={piece.id} piece={piece} selected={piece.id === selectedId} />
        ))}
      </div>
    </div>
  );
}

function Pills({
  group,
  label,
  all,
  values,
  value,
  onChange,
}: {
  group: string;
  label: string;
  all: string;
  values: [string, string][];
  value: string | null;
  onChange: (value: string | null) => void;
}) {
  return (
    <div className="fvu-library-pills" role="group" aria-label={label}>
      <button type="button" className="fvu-chip-button" aria-pressed={value === null} data-testid={`library-${group}-all`} onClick={() => onChange(null)}>
        {all}
      </button>
      {values.map(([key, text]) => (
        <button
          key={key}
          type="button"
          className="fvu-chip-button"
          aria-pressed={value === key}
          data-testid={`library-${group}-${key}`}
          onClick={() => onChange(value === key ? null : key)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

const PieceCard = memo(function PieceCard({ piece, selected }: { piece: TrackDefinition; selected: boolean }) {
  return (
    <div
      role="button"
      tabIndex={0}
      className="fvu-card fvu-library-card"
      data-selected={selected || undefined}
      data-testid={`library-card-${piece.id}`}
      data-reference={piece.reference}
      onClick={() => void pickLibraryPiece(piece)}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
        event.preventDefault();
        void pickLibraryPiece(piece);
      }}
    >
      {/* The name wraps (two lines at most) rather than losing its angle or
          hand; the reference stands beside it, since pieces may share a name. */}
      <div className="fvu-card-row fvu-library-head">
        <span className="fvu-card-title fvu-library-name" title={piece.label}>
          {piece.label}
        </span>
        <span className="fvu-library-ref">{piece.reference}</span>
      </div>
      <div className="fvu-card-row fvu-card-meta">
        <span>{piece.vendor}</span>
        {piece.series ? <span className="fvu-badge">{piece.series}</span> : null}
        {piece.scale ? <span className="fvu-badge">{piece.scale}</span> : null}
      </div>
    </div>
  );
});
