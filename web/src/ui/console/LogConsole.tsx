// The log console under the layout view: the back end's log entries as a
// table filtered by text, severity and source. Mounted only while shown, so
// hiding it drops its entries, text filter and selection.

import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { LogEntry } from '../../bridge/types';
import { readLogHistory, setConsoleHeight, setConsoleVisible } from '../../actions/console';
import { useBackEndEvent } from '../../actions/events';
import {
  HeldEntries,
  SEVERITIES,
  VisibleRows,
  distinctSources,
  draggedColumnWidth,
  draggedConsoleHeight,
  parseColumnWidths,
  parseSeverities,
  parseSources,
  rangeSelection,
  severityTagClick,
  sourceMenuClick,
  sourceTagClick,
  toggleSeverity,
  type ColumnWidths,
  type Severity,
} from '../../lib/logConsole';
import { messageText, type Translate } from '../../lib/messages';
import { useConsoleStore } from '../../stores/consoleStore';
import { readBoolean, readJson, writeJson, writeStorage } from '../../stores/storage';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { useMenuPlacement } from '../kit/menuPlacement';
import { Icon } from '../kit/Icon';

const ROW_HEIGHT = 22;

function storedSeverities(): Severity[] {
  return parseSeverities(readJson<unknown>(STORAGE_KEYS.logSeverities, undefined, { older: true })) ?? [...SEVERITIES];
}

function storedSources(): string[] | null {
  const value = parseSources(readJson<unknown>(STORAGE_KEYS.logSources, undefined, { older: true }));
  return value === undefined ? null : value;
}

/** The message cell's text: a ready message with its badge, else the key and params through the message rule. */
export function logMessageText(entry: LogEntry, t: Translate): string {
  if (typeof entry.message === 'string') return `${t('logs.raw_badge')} ${entry.message}`;
  if (!entry.key) return '';
  return messageText({ key: entry.key, params: entry.params ?? {} }, t);
}

/** The panel with its resize bar above it, placed by the main column. */
export function ConsoleArea() {
  const visible = useConsoleStore((state) => state.visible);
  const height = useConsoleStore((state) => state.height);
  if (!visible) return null;
  return (
    <>
      <ResizeBar height={height} />
      <div className="fvu-console-area" style={{ height }}>
        <LogConsole />
      </div>
    </>
  );
}

function ResizeBar({ height }: { height: number }) {
  const onPointerDown = (event: ReactPointerEvent) => {
    event.preventDefault();
    let current = height;
    document.body.classList.add('resizing-vertical');
    const move = (e: PointerEvent) => {
      const next = draggedConsoleHeight(window.innerHeight, e.clientY, current);
      if (next !== current) {
        current = next;
        setConsoleHeight(next);
      }
    };
    const up = () => {
      document.body.classList.remove('resizing-vertical');
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  return <div className="fvu-console-resize" role="separator" aria-orientation="horizontal" data-testid="console-resize" onPointerDown={onPointerDown} />;
}

export function LogConsole() {
  const { t } = useTranslation();
  const held = useRef(new HeldEntries());
  const visibleRows = useRef(new VisibleRows());
  const [version, setVersion] = useState(0);
  const pending = useRef<unknown[]>([]);
  const frame = useRef<number | null>(null);

  const [severities, setSeverities] = useState<Severity[]>(storedSeverities);
  const [sources, setSources] = useState<string[] | null>(storedSources);
  const [autoScroll, setAutoScroll] = useState(() => readBoolean(STORAGE_KEYS.logAutoscroll, true, { older: true }));
  const [widths, setWidths] = useState<ColumnWidths>(() => parseColumnWidths(readJson<unknown>(STORAGE_KEYS.logColumnWidths, null, { older: true })));
  const [text, setText] = useState('');
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const anchor = useRef<number | null>(null);

  // Entries arrive in bursts: they are taken in once per frame.
  const flush = useCallback(() => {
    frame.current = null;
    const batch = pending.current;
    pending.current = [];
    if (held.current.add(batch)) setVersion((v) => v + 1);
  }, []);
  const receive = useCallback(
    (entries: unknown[]) => {
      pending.current.push(...entries);
      if (frame.current === null) frame.current = requestAnimationFrame(flush);
    },
    [flush],
  );
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  useBackEndEvent('log-message', ({ payload }) => receive([payload]));
  useEffect(() => {
    let live = true;
    void readLogHistory().then((history) => {
      if (live) receive(history);
    });
    return () => {
      live = false;
    };
  }, [receive]);

  const chooseSeverities = (next: Severity[]) => {
    setSeverities(next);
    writeJson(STORAGE_KEYS.logSeverities, next);
  };
  const chooseSources = (next: string[] | null) => {
    setSources(next);
    writeJson(STORAGE_KEYS.logSources, next);
  };
  const chooseAutoScroll = (next: boolean) => {
    setAutoScroll(next);
    writeStorage(STORAGE_KEYS.logAutoscroll, next ? 'true' : 'false');
  };

  const entries = held.current.entries();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const rows = useMemo(() => visibleRows.current.rowsOf(held.current, { severities, sources, text }), [version, severities, sources, text]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const listedSources = useMemo(() => distinctSources(entries), [version]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
  });

  useEffect(() => {
    if (autoScroll && rows.length > 0) virtualizer.scrollToIndex(rows.length - 1, { align: 'end', behavior: 'smooth' });
    // Only a change of the number of visible rows scrolls.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows.length, autoScroll]);

  const clickRow = (id: number, shift: boolean) => {
    if (shift) {
      setSelected(new Set(rangeSelection(rows.map((row) => row.id), anchor.current, id)));
      if (anchor.current === null) anchor.current = id;
    } else {
      setSelected(new Set([id]));
      anchor.current = id;
    }
  };

  const clearAll = () => {
    held.current.clear();
    pending.current = [];
    setSelected(new Set());
    anchor.current = null;
    setVersion((v) => v + 1);
  };

  const resizeColumn = (column: keyof ColumnWidths, event: ReactPointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = widths[column];
    let latest = widths;
    document.body.classList.add('resizing-col');
    const move = (e: PointerEvent) => {
      latest = { ...latest, [column]: draggedColumnWidth(startWidth, e.clientX - startX) };
      setWidths(latest);
    };
    const up = () => {
      document.body.classList.remove('resizing-col');
      writeJson(STORAGE_KEYS.logColumnWidths, latest);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const columns = `${widths.time}px ${widths.severity}px ${widths.source}px minmax(0, 1fr)`;
  const allSeverities = severities.length === SEVERITIES.length;
  return (
    <section className="fvu-console" data-testid="log-console" aria-label={t('logs.title')}>
      <div className="fvu-console-toolbar">
        <span className="fvu-console-title">{t('logs.title')}</span>
        <input
          type="search"
          className="fvu-input fvu-console-search"
          placeholder={t('logs.search_placeholder')}
          value={text}
          data-testid="log-search"
          onChange={(event) => setText(event.target.value)}
        />
        <div className="fvu-console-severities" role="group">
          <button type="button" className="fvu-chip-button" aria-pressed={allSeverities} data-testid="log-severity-all" onClick={() => chooseSeverities([...SEVERITIES])}>
            {t('logs.severity.all')}
          </button>
          {SEVERITIES.map((severity) => (
            <button
              key={severity}
              type="button"
              className="fvu-chip-button"
              data-severity={severity}
              aria-pressed={severities.includes(severity)}
              data-testid={`log-severity-${severity.toLowerCase()}`}
              onClick={() => chooseSeverities(toggleSeverity(severities, severity))}
            >
              {t(`logs.severity.${severity.toLowerCase()}`)}
            </button>
          ))}
        </div>
        <SourceMenu listed={listedSources} selected={sources} onChange={chooseSources} />
        <label className="fvu-console-check">
          <input type="checkbox" checked={autoScroll} data-testid="log-autoscroll" onChange={(event) => chooseAutoScroll(event.target.checked)} />
          {t('logs.auto_scroll')}
        </label>
        <button type="button" className="fvu-button fvu-button--small" data-testid="log-clear" onClick={clearAll}>
          {t('logs.clear')}
        </button>
        <button type="button" className="fvu-icon-button" title={t('common.close')} data-testid="log-close" onClick={() => setConsoleVisible(false)}>
          <Icon name="close" />
        </button>
      </div>
      <div className="fvu-console-head" style={{ gridTemplateColumns: columns }}>
        {(['time', 'severity', 'source'] as const).map((column) => (
          <div key={column} className="fvu-console-headcell">
            {t(`logs.col_${column}`)}
            <span className="fvu-console-colgrip" data-testid={`log-col-${column}`} onPointerDown={(event) => resizeColumn(column, event)} />
          </div>
        ))}
        <div className="fvu-console-headcell">{t('logs.col_message')}</div>
      </div>
      <div ref={scrollRef} className="fvu-console-rows" data-testid="log-rows" data-count={rows.length}>
        {rows.length === 0 ? (
          <div className="fvu-console-empty">{t('logs.no_logs')}</div>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((item) => {
              const entry = rows[item.index];
              const message = logMessageText(entry, t);
              return (
                <div
                  key={entry.id}
                  className="fvu-console-row"
                  data-testid="log-row"
                  data-severity={entry.severity}
                  aria-selected={selected.has(entry.id)}
                  style={{ gridTemplateColumns: columns, transform: `translateY(${item.start}px)`, height: ROW_HEIGHT }}
                  onMouseDown={(event) => {
                    // Shift extends the row selection, not a text selection.
                    if (event.shiftKey) event.preventDefault();
                  }}
                  onClick={(event) => clickRow(entry.id, event.shiftKey)}
                >
                  <span className="fvu-console-cell fvu-console-time">{entry.timestamp}</span>
                  <span className="fvu-console-cell">
                    <button
                      type="button"
                      className="fvu-console-tag"
                      data-severity={entry.severity}
                      onClick={(event) => {
                        event.stopPropagation();
                        chooseSeverities(severityTagClick(entry.severity, event.shiftKey));
                      }}
                    >
                      {t(`logs.severity.${entry.severity.toLowerCase()}`)}
                    </button>
                  </span>
                  <span className="fvu-console-cell">
                    <button
                      type="button"
                      className="fvu-console-source"
                      onClick={(event) => {
                        event.stopPropagation();
                        chooseSources(sourceTagClick(entry.source, event.shiftKey));
                      }}
                    >
                      {entry.source}
                    </button>
                  </span>
                  <span className="fvu-console-cell fvu-console-message" title={message}>
                    {typeof entry.message === 'string' ? (
                      <>
                        <span className="fvu-console-raw">{t('logs.raw_badge')}</span> {entry.message}
                      </>
                    ) : (
                      message
                    )}
                  </span>
                </div>
              );
            })}
          </div>
        )}
      </div>
    </section>
  );
}

function SourceMenu({ listed, selected, onChange }: { listed: string[]; selected: string[] | null; onChange: (next: string[] | null) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // The console sits at the window's bottom: the menu opens upward when it must.
  useMenuPlacement(open, button, menu);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [open]);
  return (
    <div ref={box} className="fvu-console-sources">
      <button ref={button} type="button" className="fvu-button fvu-button--small" aria-expanded={open} data-testid="log-sources" onClick={() => setOpen((value) => !value)}>
        {t('logs.col_source')}
        {selected !== null ? <span className="fvu-badge">{selected.length}</span> : null}
        <Icon name="chevronDown" size={12} />
      </button>
      {open ? (
        <div ref={menu} className="fvu-menu fvu-console-source-menu" role="menu" data-testid="log-source-menu">
          <button
            type="button"
            className="fvu-menu-item"
            onClick={() => {
              onChange(null);
              setOpen(false);
            }}
          >
            {t('common.show_all')}
          </button>
          <button type="button" className="fvu-menu-item" onClick={() => onChange([])}>
            {t('common.none')}
          </button>
          {listed.map((source) => {
            const checked = selected === null || selected.includes(source);
            return (
              <button
                key={source}
                type="button"
                role="menuitemcheckbox"
                aria-checked={checked}
                className="fvu-menu-item"
                data-testid={`log-source-${source}`}
                onClick={() => onChange(sourceMenuClick(selected, source, listed))}
              >
                <span className="fvu-menu-check">{checked ? <Icon name="check" size={12} /> : null}</span>
                {source}
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
