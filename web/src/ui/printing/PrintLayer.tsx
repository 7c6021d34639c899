// The layer the printing dialogs live in: while one is open, the page's print
// style hides everything but this layer, and inside it everything but what is
// meant for paper. The print layout also sets the paper size of the pages.

import { useLayoutEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export type PrintKind = 'list' | 'layout';

export interface StatusLine {
  text: string;
  error: boolean;
}

/** The print style of the plan's sheets: the paper size and margin, one sheet per page. */
export function pageStyle(widthMm: number, heightMm: number, marginMm: number): string {
  return `@page { size: ${widthMm}mm ${heightMm}mm; margin: ${marginMm}mm; }`;
}

export function PrintLayer({ kind, page, children }: { kind: PrintKind; page?: string; children: ReactNode }) {
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.dataset.print = kind;
    return () => {
      if (root.dataset.print === kind) delete root.dataset.print;
    };
  }, [kind]);
  return createPortal(
    <div className="app-print-portal" data-print-kind={kind}>
      {page ? <style data-testid="print-page-style">{page}</style> : null}
      {children}
    </div>,
    document.body,
  );
}

/** The dialog's status area, left of its buttons. */
export function StatusArea({ status, testId }: { status: StatusLine | null; testId: string }) {
  return (
    <span className="fvu-print-status" data-testid={testId} data-error={status?.error || undefined} role="status">
      {status?.text ?? ''}
    </span>
  );
}
