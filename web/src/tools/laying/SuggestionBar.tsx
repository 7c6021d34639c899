// The suggestion bar over the layout view: the pieces proposed for the free
// end the user chains from, each with its key, its turn, its name and why it
// is proposed (or what stands in its way). Hovering a button chooses it, a
// click lays it; typed text filters the list.

import { useTranslation } from 'react-i18next';
import { useEditStore } from '../../stores/editStore';
import { hintKeys, isApplePlatform } from '../../scene/hints';
import { RadiusField } from '../flex/RadiusField';
import { useFlexShape } from '../flex/flexState';
import { chooseCandidate, layChosen } from './actions';
import { suggestions, useSuggestions, type Candidate } from './suggestionState';
import './laying.css';

const TURN_SYMBOLS: Record<Candidate['turn'], string> = { left: '←', right: '→', straight: '↑', branch: '⑂' };

export function SuggestionBar() {
  const { t } = useTranslation();
  const shown = useEditStore((state) => state.appMode === 'Edit' && state.selectedTrackDef !== null);
  const anchor = useSuggestions((state) => state.anchor);
  const candidates = useSuggestions((state) => state.candidates);
  const index = useSuggestions((state) => state.index);
  const query = useSuggestions((state) => state.query);
  const pinned = useSuggestions((state) => state.pinned);
  const shaping = useSuggestions((state) => state.shapingTrackId !== null);
  const typing = useFlexShape((state) => state.typing);
  if (!shown || !anchor || (candidates.length === 0 && query === '')) return null;
  const alt = hintKeys(isApplePlatform()).alt;
  const faded = !pinned && query === '' && !shaping && !typing;
  return (
    <div className="fvu-suggestion-bar" role="toolbar" data-testid="track-suggestion-bar" data-faded={faded || undefined} aria-label={t('track.suggest.title')}>
      {query === '' ? (
        <span className="fvu-suggestion-title">{t('track.suggest.title')}</span>
      ) : (
        <span className="fvu-chip fvu-suggestion-query" data-testid="track-suggestion-query">
          {query}
          <button type="button" className="fvu-suggestion-clear" title={t('track.suggest.clear_search')} aria-label={t('track.suggest.clear_search')} onClick={() => suggestions.setQuery('')}>
            ×
          </button>
        </span>
      )}
      {shaping ? <RadiusField variant="bar" /> : null}
      {candidates.length === 0 ? <span className="fvu-suggestion-empty">{t('track.suggest.no_match')}</span> : null}
      {candidates.map((candidate, i) => (
        <button
          key={`${candidate.defId}-${candidate.ghostPortId}`}
          type="button"
          className="fvu-suggestion"
          data-testid={`track-suggestion-${i}`}
          data-chosen={i === index || undefined}
          data-def={candidate.defId}
          data-warning={candidate.warning ?? undefined}
          title={candidate.flexible ? t('track.suggest.flexible_title') : candidate.label}
          onPointerEnter={() => {
            if (useSuggestions.getState().index !== i) chooseCandidate(i);
          }}
          onClick={() => {
            chooseCandidate(i);
            void layChosen();
          }}
        >
          {i < 9 ? <kbd className="fvu-suggestion-key">{`${alt}${alt === 'Alt' ? '+' : ''}${i + 1}`}</kbd> : null}
          <span className="fvu-suggestion-turn">{candidate.flexible ? '∿' : TURN_SYMBOLS[candidate.turn]}</span>
          <span className="fvu-suggestion-label">{candidate.label}</span>
          <span className="fvu-suggestion-ref">{candidate.reference}</span>
          {candidate.warning ? (
            <span className="fvu-suggestion-note" data-tone="warning">
              {t(`track.suggest.warning.${candidate.warning}`)}
            </span>
          ) : candidate.reason ? (
            <span className="fvu-suggestion-note">{t(`track.suggest.reason.${candidate.reason}`)}</span>
          ) : null}
        </button>
      ))}
    </div>
  );
}
