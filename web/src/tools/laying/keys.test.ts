import { describe, expect, it } from 'vitest';
import { keyAction, type KeyContext, type KeyPress } from './keys';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: /^[0-9]$/.test(key) ? `Digit${key}` : key.length === 1 ? `Key${key.toUpperCase()}` : key,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});

const listing: KeyContext = { typing: false, hasAnchor: true, candidates: 3, query: '', snappedByPointer: false, shaping: false, pieceInHand: true, ghostSnapped: false };
const typingQuery = { ...listing, query: 'r2' };
const snapped = { ...listing, snappedByPointer: true, ghostSnapped: true };
const ghostOnly = { ...listing, hasAnchor: false, candidates: 0 };

describe('the laying keys', () => {
  it.each([
    ['Alt+2 chooses the second', press('2', { altKey: true }), listing, { kind: 'choose', index: 1 }],
    ['Alt+2 on a layout where Alt changes the character', press('™', { altKey: true, code: 'Digit2' }), listing, { kind: 'choose', index: 1 }],
    ['ArrowDown: next', press('ArrowDown'), listing, { kind: 'next' }],
    ['ArrowLeft: previous', press('ArrowLeft'), listing, { kind: 'previous' }],
    ['Enter lays the chosen one', press('Enter'), listing, { kind: 'lay' }],
    ['Tab: next fit', press('Tab'), listing, { kind: 'alternative', step: 1 }],
    ['Shift+Tab: previous fit', press('Tab', { shiftKey: true }), listing, { kind: 'alternative', step: -1 }],
    ['a letter starts the query', press('r'), listing, { kind: 'append', text: 'r' }],
    ['a space does not start it', press(' '), listing, null],
    ['a space goes into a query', press(' '), typingQuery, { kind: 'append', text: ' ' }],
    ['Backspace without a query is not ours', press('Backspace'), listing, null],
    ['Backspace with a query', press('Backspace'), typingQuery, { kind: 'backspace' }],
    ['Escape clears the query first', press('Escape'), typingQuery, { kind: 'clearQuery' }],
    ['then the suggestions', press('Escape'), listing, { kind: 'clear' }],
    ['a query with no candidate still takes keys', press('x'), { ...typingQuery, candidates: 0 }, { kind: 'append', text: 'x' }],
    ['Enter with a query and no candidate does nothing', press('Enter'), { ...typingQuery, candidates: 0, pieceInHand: false }, null],
    // Snapped by the pointer: arrows, Enter and Tab are the ghost's.
    ['snapped: arrows ignored', press('ArrowRight'), snapped, null],
    ['snapped: Enter places the ghost', press('Enter'), snapped, { kind: 'placeGhost' }],
    ['snapped: Tab steps the ghost’s port', press('Tab'), snapped, { kind: 'ghostPort' }],
    ['snapped: Alt+1 still chooses', press('1', { altKey: true }), snapped, { kind: 'choose', index: 0 }],
    // Typing in a field, or with Ctrl/Cmd: nothing.
    ['typing in a field', press('r'), { ...listing, typing: true }, null],
    ['Ctrl+Z', press('z', { ctrlKey: true }), listing, null],
    ['Cmd+Enter', press('Enter', { metaKey: true }), snapped, null],
    // The ghost alone.
    ['no anchor: Tab steps the ghost’s port', press('Tab'), ghostOnly, { kind: 'ghostPort' }],
    ['no anchor: R too', press('r'), ghostOnly, { kind: 'ghostPort' }],
    ['no anchor: Enter on an unsnapped ghost does nothing', press('Enter'), ghostOnly, null],
    ['no anchor: Enter places a snapped ghost', press('Enter'), { ...ghostOnly, ghostSnapped: true }, { kind: 'placeGhost' }],
    ['no piece in hand: nothing', press('Tab'), { ...ghostOnly, pieceInHand: false }, null],
    ['shaping with nothing listed: Enter ends it', press('Enter'), { ...listing, candidates: 0, shaping: true }, { kind: 'clear' }],
  ])('%s', (_name, event, ctx, expected) => {
    expect(keyAction(event, ctx)).toEqual(expected);
  });
});
