// The layout's issues and real-length chains in the view, Edit mode only: a
// warning triangle at each issue (its text as the tooltip; a click selects its
// tracks) and a label beside each chain of tracks with a real length (a click
// selects the chain). With hidden levels only what touches a visible track.

import { Html } from '@react-three/drei';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { setTrackSelection } from '../../actions/edit';
import type { Scale } from '../../bridge/types';
import { formatNumber, lengthUnit } from '../../lib/format';
import { issueText, issueTracks, shownIssues } from '../../lib/layoutChecks';
import { selectPathEditingTrackId, useEditStore } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { useViewStore } from '../../stores/viewStore';
import { useVisibleTracks } from '../../scene/useVisibleTracks';
import { fromScene, HEIGHTS, toScene, trackProfile } from '../../scene/units';
import { useSuggestions } from '../laying/suggestionState';
import { useLayoutChecks } from './checksStore';
import './checks.css';

/** The visible tracks when levels are hidden; null when everything is shown. */
function useVisibleIds(): ReadonlySet<number> | null {
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const { tracks } = useVisibleTracks();
  return useMemo(() => (hidden.size === 0 ? null : new Set(Object.keys(tracks).map(Number))), [hidden, tracks]);
}

export function WarningTriangle() {
  return (
    <svg width="18" height="16" viewBox="0 0 18 16" aria-hidden="true">
      <path d="M9 1 L17 15 H1 Z" fill="#f59e0b" stroke="#1f2937" strokeWidth="1.2" strokeLinejoin="round" />
      <rect x="8.2" y="5" width="1.6" height="5.5" rx="0.6" fill="#1f2937" />
      <circle cx="9" cy="12.6" r="0.95" fill="#1f2937" />
    </svg>
  );
}

export function IssueMarkers() {
  const { t, i18n } = useTranslation();
  const edit = useEditStore((state) => state.appMode === 'Edit');
  const metadata = useEditStore((state) => state.projectMetadata);
  const editing = useEditStore(selectPathEditingTrackId);
  const shaping = useSuggestions((state) => state.shapingTrackId);
  const issues = useLayoutChecks((state) => state.issues);
  const chains = useLayoutChecks((state) => state.chains);
  const realLengths = useViewStore((state) => state.options.realLengths);
  const visible = useVisibleIds();
  const unit = lengthUnit(metadata);
  const language = i18n.language;
  const format = (value: number, decimals: number) => formatNumber(value, decimals, language);
  const shown = shownIssues(issues, { edit, shapedTrack: shaping ?? editing, visible });
  const lift = HEIGHTS.LABELS;
  const offset = fromScene(trackProfile((metadata?.scale ?? null) as Scale | null).sleeperLength) / 2 + 2;
  const chainsShown = edit && realLengths ? chains.filter((c) => !visible || c.trackIds.some((id) => visible.has(id))) : [];
  return (
    <>
      {shown.map(({ issue, key, faded }) => (
        <Html key={key} position={[toScene(issue.at.x), toScene(issue.at.y), toScene(issue.at.z) + lift]} center zIndexRange={[15, 0]}>
          <button
            type="button"
            className="elevation-warning"
            data-testid="elevation-warning"
            data-issue={key}
            data-faded={faded || undefined}
            title={issueText(issue, t, unit, format)}
            onClick={() => void setTrackSelection(issueTracks(issue))}
          >
            <WarningTriangle />
          </button>
        </Html>
      ))}
      {chainsShown.map((chain) => {
        const x = chain.at.x + chain.side.x * offset;
        const y = chain.at.y + chain.side.y * offset;
        const length = unit === 'in' ? format(chain.real / 25.4, 1) : format(chain.real, 0);
        const screen = unit === 'in' ? format(chain.onScreen / 25.4, 1) : format(chain.onScreen, 0);
        const ratio = format(chain.scale, 1);
        return (
          <Html key={chain.trackIds[0]} position={[toScene(x), toScene(y), toScene(chain.at.z) + lift]} center zIndexRange={[14, 0]}>
            <button
              type="button"
              className="real-length-label"
              data-testid={`real-length-label-${chain.trackIds[0]}`}
              title={t('track.real_length_tip', { count: chain.trackIds.length, real: length, screen, unit, ratio })}
              onClick={() => void setTrackSelection(chain.trackIds)}
            >
              <span aria-hidden="true">⟷</span> {length} {unit} <span className="real-length-ratio">×{ratio}</span>
            </button>
          </Html>
        );
      })}
    </>
  );
}
