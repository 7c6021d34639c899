// The status bar's layout issues: in Edit mode with issues, a button with
// their count that opens a list of their texts; a click on one selects its
// tracks. Escape or a press outside closes the list, and so does the list
// emptying or Edit mode ending.

import { useEffect, useRef, useState, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { clearSelection, setTrackSelection } from '../../actions/edit';
import { formatNumber, lengthUnit } from '../../lib/format';
import { issueKey, issueText, issueTracks } from '../../lib/layoutChecks';
import { useEditStore } from '../../stores/editStore';
import { Icon } from '../../ui/kit/Icon';
import { useMenuPlacement } from '../../ui/kit/menuPlacement';
import { useLayoutChecks } from './checksStore';
import './checks.css';

export function IssuesButton() {
  const { t } = useTranslation();
  const edit = useEditStore((state) => state.appMode === 'Edit');
  // The count alone: a push that changes what was found but not how much renders no button.
  const count = useLayoutChecks((state) => state.issues.length);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const shown = edit && count > 0;
  // Over the status bar, from the button's left edge; under it only when there is no room above.
  useMenuPlacement(open, box, list, { prefer: 'above', gap: 6 });

  useEffect(() => {
    if (!shown) setOpen(false);
  }, [shown]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        setOpen(false);
      }
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (box.current?.contains(target) || list.current?.contains(target)) return;
      setOpen(false);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onPress, true);
    };
  }, [open]);

  if (!shown) return null;
  return (
    <span className="fvu-status-item fvu-issues" ref={box}>
      <button type="button" className="fvu-issues-button" data-testid="layout-issues" title={t('levels.issues_tt')} aria-expanded={open} onClick={() => setOpen((value) => !value)}>
        <Icon name="warning" size={13} />
        {t('levels.issues', { count })}
      </button>
      {open && box.current ? createPortal(<IssuesList list={list} />, document.body) : null}
    </span>
  );
}

/** The open list of the checks' texts, following the checks while it is open. */
function IssuesList({ list }: { list: RefObject<HTMLUListElement | null> }) {
  const { t, i18n } = useTranslation();
  const metadata = useEditStore((state) => state.projectMetadata);
  const issues = useLayoutChecks((state) => state.issues);
  const unit = lengthUnit(metadata);
  const format = (value: number, decimals: number) => formatNumber(value, decimals, i18n.language);
  const choose = async (tracks: number[]) => {
    if (await clearSelection()) await setTrackSelection(tracks);
  };
  return (
    <ul ref={list} className="fvu-issues-popover" data-testid="layout-issues-list" role="list">
      {issues.map((issue) => (
        <li key={issueKey(issue)}>
          <button type="button" data-testid="layout-issue" data-issue={issueKey(issue)} onClick={() => void choose(issueTracks(issue))}>
            <Icon name="warning" size={12} />
            {issueText(issue, t, unit, format)}
          </button>
        </li>
      ))}
    </ul>
  );
}
