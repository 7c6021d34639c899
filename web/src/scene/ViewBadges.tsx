// What the view shows over its canvas besides labels: the box selection's
// rectangle and count pill, and the interaction hint badge at the bottom.
// Also the view's window shortcuts.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { cancelEdition } from '../actions/edit';
import { selectionActions, flipPlacement } from '../actions/selection';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import { useBoardStore } from '../tools/baseboard/boardStore';
import { useSelectionMove } from '../tools/laying/moveStore';
import { hintEdit, hintKeys, hintLines, isApplePlatform } from './hints';
import { useBoxStore } from './picking/boxStore';
import { pillPosition, PILL_SIZE_PX } from './picking/rules';
import { COLORS } from './units';
import { isTyping } from './ViewCamera';

export function SelectionBox() {
  const { t } = useTranslation();
  const box = useBoxStore((state) => state.box);
  const dark = useViewStore((state) => state.dark);
  if (!box) return null;
  const colour = dark ? COLORS.TRACK_SELECTION_DARK : COLORS.TRACK_SELECTION_LIGHT;
  const left = Math.min(box.from.x, box.to.x);
  const top = Math.min(box.from.y, box.to.y);
  const pill = pillPosition(box.to, box.canvas);
  return (
    <>
      <div
        className="fvu-selection-box"
        data-testid="selection-box"
        style={{
          left,
          top,
          width: Math.abs(box.to.x - box.from.x),
          height: Math.abs(box.to.y - box.from.y),
          borderColor: colour,
          background: `${colour}26`,
        }}
      />
      <div
        className="fvu-selection-box-count"
        data-testid="selection-box-count"
        data-count={box.count}
        style={{ left: pill.x, top: pill.y, width: PILL_SIZE_PX.width, borderColor: colour }}
      >
        {box.count > 0 ? t(box.what === 'scenery' ? 'scenery.box_selection_count' : 'track.box_selection_count', { count: box.count }) : t('scenery.box_selection_empty')}
      </div>
    </>
  );
}

export function HintBadge() {
  const { t } = useTranslation();
  const edit = useEditStore(useShallow(hintEdit));
  const hasScenery = useProjectStore(
    (state) => Object.keys(state.scenery.objects.entities).length > 0 || (state.scenery.terrain !== null && state.scenery.terrain !== undefined),
  );
  const movingSelection = useSelectionMove((state) => state.moving);
  const editing = useBoardStore((state) => state.editing);
  const drawing = useBoardStore((state) => state.drawing);
  const lines = hintLines({ edit, hasScenery, movingSelection, board: { editing, drawing }, keys: hintKeys(isApplePlatform()) });
  const badge = useRef<HTMLDivElement | null>(null);

  // The badge's height, for overlays that sit above it.
  useLayoutEffect(() => {
    const root = document.documentElement;
    const element = badge.current;
    if (!element) {
      root.style.setProperty('--interaction-hint-height', '0px');
      return;
    }
    const publish = () => root.style.setProperty('--interaction-hint-height', `${element.offsetHeight}px`);
    publish();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(publish) : null;
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      root.style.setProperty('--interaction-hint-height', '0px');
    };
  }, [lines.length]);

  if (lines.length === 0) return null;
  return (
    <div className="fvu-hint-badge" data-testid="interaction-hint-badge" ref={badge}>
      {lines.map((parts, index) => (
        <div key={index} className="fvu-hint-line">
          {parts.map((part, i) => (
            <span key={part.key} style={part.hidden ? { visibility: 'hidden' } : undefined}>
              {i > 0 ? ' · ' : ''}
              {t(part.key, part.params)}
            </span>
          ))}
        </div>
      ))}
    </div>
  );
}

/** The view's window shortcuts; keys typed into a field are theirs, except Escape. */
export function ViewShortcuts(): null {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      if (event.key === 'Escape') {
        void cancelEdition();
        return;
      }
      if (isTyping(event.target)) return;
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (event.key === ' ' && !mod) {
        if (flipPlacement()) event.preventDefault();
        return;
      }
      const edits = useEditStore.getState().appMode === 'Edit';
      if (!edits) return;
      if (mod && key === 'a' && !event.altKey) {
        event.preventDefault();
        void selectionActions.selectAll.perform();
      } else if (mod && key === 'd' && !event.altKey) {
        event.preventDefault();
        void selectionActions.duplicateSelection.perform();
      } else if (!mod && (event.key === 'Delete' || event.key === 'Backspace')) {
        event.preventDefault();
        void selectionActions.deleteSelection.perform();
      }
    };
    const onSelectAll = () => void selectionActions.selectAll.perform();
    window.addEventListener('keydown', onKey);
    window.addEventListener('app:select-all', onSelectAll);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('app:select-all', onSelectAll);
    };
  }, []);
  return null;
}
