// The layout's issues and real-length chains in the view, Edit mode only: a
// warning triangle at each issue (its text as the tooltip; a click selects its
// tracks) and a label beside each chain of tracks with a real length (a click
// selects the chain). With hidden levels only what touches a visible track.
//
// A large layout can have thousands of issues, so the triangles are drawn in
// the canvas as point sprites (one draw call, nothing per marker in a frame),
// and only the markers in view, nearest first and at most a few hundred, get
// an element over the canvas for the tooltip and the click. Those elements are
// placed once the camera has stood still for a moment and hidden while it
// moves, so turning the view costs no work per issue.

import { Html } from '@react-three/drei';
import { useFrame, useThree } from '@react-three/fiber';
import { memo, useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import {
  CanvasTexture,
  LinearMipmapLinearFilter,
  Matrix4,
  PointsMaterial,
  SRGBColorSpace,
  type Texture,
} from 'three';
import { create } from 'zustand';
import { setTrackSelection } from '../../actions/edit';
import type { Scale } from '../../bridge/types';
import { formatNumber, lengthUnit } from '../../lib/format';
import { issueTracks, keptShownIssues, type ShownIssue } from '../../lib/layoutChecks';
import { selectPathEditingTrackId, useEditStore } from '../../stores/editStore';
import { useViewStore } from '../../stores/viewStore';
import { SURFACE_STAGE, useVisibleTracksOf, visibleIdsOf } from '../../scene/useVisibleTracks';
import { fromScene, HEIGHTS, toScene, trackProfile } from '../../scene/units';
import { PASSES_WHEEL } from '../../scene/ViewCamera';
import { useSuggestions } from '../laying/suggestionState';
import { useLayoutChecks } from './checksStore';
import { markerLists, type MarkerLists } from './markerLists';
import { MarkerPoints } from './markerPoints';
import { issueTargets, markerPlacer, sameView, type IssueTarget } from './markerPlacement';
import { issueTitle } from './targetTexts';
import './checks.css';

/** The camera must stand still this long before the click targets are placed again. */
const SETTLE_MS = 150;
const MARKER_PX = 18;
const FADED_OPACITY = 0.45;

export type { IssueTarget } from './markerPlacement';

/** The markers' click targets, in canvas pixels; hidden while the camera moves. */
export const useIssueTargets = create<{ targets: readonly IssueTarget[]; moving: boolean }>(() => ({ targets: [], moving: false }));

/**
 * The visible tracks when levels are hidden; null when everything is shown.
 * The same set while the same tracks are shown, so a push of a track renders
 * neither the markers nor the chains' labels.
 */
function useVisibleIds(): ReadonlySet<number> | null {
  return useVisibleTracksOf(SURFACE_STAGE, visibleIdsOf);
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

let triangle: Texture | null | undefined;

/** The warning triangle as a sprite texture (18 × 16 in an 18 × 18 square); null without a 2D canvas. */
function triangleTexture(): Texture | null {
  if (triangle !== undefined) return triangle;
  const size = 64;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const g = canvas.getContext('2d');
  if (!g) return (triangle = null);
  g.scale(size / MARKER_PX, size / MARKER_PX);
  g.translate(0, 1);
  g.lineJoin = 'round';
  g.lineWidth = 1.2;
  g.fillStyle = '#f59e0b';
  g.strokeStyle = '#1f2937';
  g.beginPath();
  g.moveTo(9, 1);
  g.lineTo(17, 15);
  g.lineTo(1, 15);
  g.closePath();
  g.fill();
  g.stroke();
  g.fillStyle = '#1f2937';
  g.beginPath();
  g.roundRect(8.2, 5, 1.6, 5.5, 0.6);
  g.fill();
  g.beginPath();
  g.arc(9, 12.6, 0.95, 0, 2 * Math.PI);
  g.fill();
  const texture = new CanvasTexture(canvas);
  texture.colorSpace = SRGBColorSpace;
  texture.minFilter = LinearMipmapLinearFilter;
  return (triangle = texture);
}

/** The shown issues of the checks, for the view's current mode, shaping and levels. */
function useShownIssues(): ShownIssue[] {
  const edit = useEditStore((state) => state.appMode === 'Edit');
  const editing = useEditStore(selectPathEditingTrackId);
  const shaping = useSuggestions((state) => state.shapingTrackId);
  const issues = useLayoutChecks((state) => state.issues);
  const visible = useVisibleIds();
  const shapedTrack = shaping ?? editing;
  const kept = useMemo(keptShownIssues, []);
  return useMemo(() => kept(issues, { edit, shapedTrack, visible }), [kept, issues, edit, shapedTrack, visible]);
}

function markerMaterial(opacity: number): PointsMaterial {
  return new PointsMaterial({
    size: MARKER_PX,
    sizeAttenuation: false,
    map: triangleTexture(),
    transparent: true,
    opacity,
    alphaTest: 0.02,
    depthTest: false,
    depthWrite: false,
    toneMapped: false,
    fog: false,
  });
}

const viewProjection = new Matrix4();

/** Inside the canvas: the markers as sprites, the chains' labels, and the targets placed once the camera settles. */
export function IssueMarkers() {
  const shown = useShownIssues();
  const size = useThree((state) => state.size);
  const invalidate = useThree((state) => state.invalidate);
  // Brought up from the last lists: a push changes a few of thousands of markers.
  const lists = useRef<MarkerLists | null>(null);
  const markers = useMemo(() => (lists.current = markerLists(shown, lists.current)), [shown]);
  const { plain, faded, all, positions, nths } = markers;
  // Kept from one list to the next: a push uploads the few points it moved, into the same buffers.
  const points = useMemo(() => ({ plain: new MarkerPoints(), faded: new MarkerPoints() }), []);
  const plainGeometry = useMemo(() => points.plain.show(positions.subarray(0, plain.length * 3)), [points, positions, plain]);
  const fadedGeometry = useMemo(() => points.faded.show(positions.subarray(plain.length * 3)), [points, positions, plain]);
  const plainMaterial = useMemo(() => markerMaterial(1), []);
  const fadedMaterial = useMemo(() => markerMaterial(FADED_OPACITY), []);
  useEffect(
    () => () => {
      points.plain.dispose();
      points.faded.dispose();
    },
    [points],
  );
  useEffect(
    () => () => {
      plainMaterial.dispose();
      fadedMaterial.dispose();
    },
    [plainMaterial, fadedMaterial],
  );

  // The camera as last seen, when it last moved, and whether the targets wait for a placing.
  // `placing`: the placing asked for by a frame, in a task after it.
  const seen = useRef({
    matrix: new Matrix4(),
    width: -1,
    height: -1,
    movedAt: 0,
    timer: null as ReturnType<typeof setTimeout> | null,
    placing: null as ReturnType<typeof setTimeout> | null,
    stale: true,
  });
  // Placed from the last placing: a push projects again only the markers
  // between the ends it kept, and the targets that stand keep their objects
  // (all of them: no new targets to render).
  const placer = useMemo(markerPlacer, []);
  const place = useRef<() => void>(() => {});
  place.current = () => {
    const { matrix, width, height } = seen.current;
    const last = useIssueTargets.getState();
    const targets = issueTargets(last.targets, placer(positions, matrix.elements, width, height, markers.kept), all, nths);
    seen.current.stale = false;
    if (targets !== last.targets || last.moving) useIssueTargets.setState({ targets, moving: false });
  };
  // New issues: placed on the next frame (or once the camera settles).
  useEffect(() => {
    seen.current.stale = true;
    invalidate();
  }, [all, invalidate]);
  useEffect(() => {
    const state = seen.current;
    return () => {
      if (state.timer !== null) clearTimeout(state.timer);
      if (state.placing !== null) clearTimeout(state.placing);
      useIssueTargets.setState({ targets: [], moving: false });
    };
  }, []);

  useFrame(({ camera }) => {
    const state = seen.current;
    camera.updateMatrixWorld();
    viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    if (sameView(viewProjection.elements, state.matrix.elements) && size.width === state.width && size.height === state.height) {
      // A frame with the camera where it stood: placed unless it moved lately, in a task of its own after the
      // frame (the targets' render is no part of drawing it), unless the camera has moved again by then.
      if (state.stale && state.timer === null && state.placing === null) {
        const movedAt = state.movedAt;
        state.placing = setTimeout(() => {
          state.placing = null;
          if (state.stale && state.movedAt === movedAt) place.current();
        }, 0);
      }
      return;
    }
    state.matrix.copy(viewProjection);
    state.width = size.width;
    state.height = size.height;
    state.movedAt = performance.now();
    state.stale = true;
    if (!useIssueTargets.getState().moving) useIssueTargets.setState({ moving: true });
    if (state.timer !== null) return;
    // Once the camera has not moved for a while, a frame is asked for to see
    // that it still stands (a slow frame may just be late) and place them.
    const settle = () => {
      const left = SETTLE_MS - (performance.now() - state.movedAt);
      if (left > 0) {
        state.timer = setTimeout(settle, left);
        return;
      }
      state.timer = null;
      invalidate();
    };
    state.timer = setTimeout(settle, SETTLE_MS);
  });

  return (
    <>
      {plain.length > 0 && <points geometry={plainGeometry} material={plainMaterial} renderOrder={1000} raycast={() => null} />}
      {faded.length > 0 && <points geometry={fadedGeometry} material={fadedMaterial} renderOrder={1000} raycast={() => null} />}
      <ChainLabels />
    </>
  );
}

/**
 * Beside each chain of tracks with a real length: its real length and ratio;
 * a click selects the chain. Without props: the markers' renders for new
 * issues do not render it.
 */
const ChainLabels = memo(function ChainLabels() {
  const { t, i18n } = useTranslation();
  const edit = useEditStore((state) => state.appMode === 'Edit');
  const metadata = useEditStore((state) => state.projectMetadata);
  const chains = useLayoutChecks((state) => state.chains);
  const realLengths = useViewStore((state) => state.options.realLengths);
  const visible = useVisibleIds();
  const unit = lengthUnit(metadata);
  const language = i18n.language;
  const offset = fromScene(trackProfile((metadata?.scale ?? null) as Scale | null).sleeperLength) / 2 + 2;
  // The same elements while the chains stand, so that a pushed track does not
  // render every label again.
  return useMemo(() => {
    const format = (value: number, decimals: number) => formatNumber(value, decimals, language);
    const chainsShown = edit && realLengths ? chains.filter((c) => !visible || c.trackIds.some((id) => visible.has(id))) : [];
    return (
      <>
        {chainsShown.map((chain) => {
          const x = chain.at.x + chain.side.x * offset;
          const y = chain.at.y + chain.side.y * offset;
          const length = unit === 'in' ? format(chain.real / 25.4, 1) : format(chain.real, 0);
          const screen = unit === 'in' ? format(chain.onScreen / 25.4, 1) : format(chain.onScreen, 0);
          const ratio = format(chain.scale, 1);
          return (
            <Html key={chain.trackIds[0]} position={[toScene(x), toScene(y), toScene(chain.at.z) + HEIGHTS.LABELS]} center zIndexRange={[14, 0]}>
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
  }, [edit, realLengths, chains, visible, offset, unit, language, t]);
});

/** Over the canvas: the click targets of the markers in view (the triangles are drawn in the canvas). */
export function IssueTargets() {
  const { t, i18n } = useTranslation();
  const metadata = useEditStore((state) => state.projectMetadata);
  const targets = useIssueTargets((state) => state.targets);
  const layer = useRef<HTMLDivElement>(null);
  // Hidden while the camera moves, without rendering the targets again.
  useEffect(() => {
    const apply = (moving: boolean) => {
      if (layer.current) layer.current.style.visibility = moving ? 'hidden' : '';
    };
    apply(useIssueTargets.getState().moving);
    return useIssueTargets.subscribe((state, previous) => {
      if (state.moving !== previous.moving) apply(state.moving);
    });
  }, []);
  const unit = lengthUnit(metadata);
  const language = i18n.language;
  return (
    <div ref={layer} className="fvu-issue-targets" {...{ [PASSES_WHEEL]: '' }}>
      {targets.map(({ issue, key, faded, nth, x, y }) => (
        <IssueTargetButton key={`${key}#${nth}`} issue={issue} issueKey={key} faded={faded} x={x} y={y} t={t} unit={unit} language={language} />
      ))}
    </div>
  );
}

/**
 * One click target. A placing after the camera moved mostly finds the same
 * markers in view, so each keeps its element and its text, and only moves.
 */
const IssueTargetButton = memo(function IssueTargetButton({
  issue,
  issueKey,
  faded,
  x,
  y,
  t,
  unit,
  language,
}: {
  issue: ShownIssue['issue'];
  issueKey: string;
  faded: boolean;
  x: number;
  y: number;
  t: TFunction;
  unit: ReturnType<typeof lengthUnit>;
  language: string;
}) {
  const title = issueTitle(issue, t, unit, language);
  return (
    <button
      type="button"
      className="elevation-warning"
      data-testid="elevation-warning"
      data-issue={issueKey}
      data-faded={faded || undefined}
      title={title}
      style={{ left: x, top: y }}
      onClick={() => void setTrackSelection(issueTracks(issue))}
    />
  );
});
