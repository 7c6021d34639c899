// The laying tool's keys as a plain decision: what a key press does given the
// suggestion list and the ghost. The window handler (capture phase) acts on
// the answer and keeps the key from the view's other shortcuts.

export type KeyAction =
  | { kind: 'choose'; index: number }
  | { kind: 'next' }
  | { kind: 'previous' }
  | { kind: 'lay' }
  | { kind: 'alternative'; step: 1 | -1 }
  | { kind: 'backspace' }
  | { kind: 'clearQuery' }
  | { kind: 'clear' }
  | { kind: 'append'; text: string }
  | { kind: 'ghostPort' }
  | { kind: 'placeGhost' };

export interface KeyPress {
  key: string;
  code: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export interface KeyContext {
  /** Focus is in a text field. */
  typing: boolean;
  hasAnchor: boolean;
  candidates: number;
  query: string;
  /** The ghost is snapped by the pointer to another free port (not pinned to a suggestion). */
  snappedByPointer: boolean;
  /** A flexible track just laid is being shaped. */
  shaping: boolean;
  pieceInHand: boolean;
  ghostSnapped: boolean;
}

export function keyAction(event: KeyPress, ctx: KeyContext): KeyAction | null {
  if (ctx.typing || event.ctrlKey || event.metaKey) return null;
  const plain = !event.altKey && !event.shiftKey;
  if (ctx.hasAnchor && ctx.shaping && ctx.candidates === 0 && ctx.query === '' && plain) {
    if (event.key === 'Enter' || event.key === 'Escape') return { kind: 'clear' };
  }
  const listed = ctx.hasAnchor && (ctx.candidates > 0 || ctx.query !== '');
  if (listed) {
    const digit = /^Digit([1-9])$/.exec(event.code);
    if (event.altKey) return digit ? { kind: 'choose', index: Number(digit[1]) - 1 } : null;
    const steering = !ctx.snappedByPointer;
    switch (event.key) {
      case 'ArrowRight':
      case 'ArrowDown':
        return steering ? { kind: 'next' } : null;
      case 'ArrowLeft':
      case 'ArrowUp':
        return steering ? { kind: 'previous' } : null;
      case 'Enter':
        if (steering) return ctx.candidates > 0 ? { kind: 'lay' } : null;
        break;
      case 'Tab':
        if (steering) return { kind: 'alternative', step: event.shiftKey ? -1 : 1 };
        break;
      case 'Backspace':
        return ctx.query !== '' ? { kind: 'backspace' } : null;
      case 'Escape':
        return ctx.query !== '' ? { kind: 'clearQuery' } : { kind: 'clear' };
      default:
        if (event.key.length === 1 && (event.key !== ' ' || ctx.query !== '')) return { kind: 'append', text: event.key };
        if (event.key.length === 1) return null;
    }
  }
  if (!ctx.pieceInHand || event.altKey) return null;
  if (event.key === 'Tab' || event.key === 'r' || event.key === 'R') return { kind: 'ghostPort' };
  if (event.key === 'Enter' && plain && ctx.ghostSnapped) return { kind: 'placeGhost' };
  return null;
}
