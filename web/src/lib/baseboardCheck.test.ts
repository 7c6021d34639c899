import { describe, expect, it } from 'vitest';
import { boardIssue, readBoard, type BoardOutline } from './baseboardCheck';

// A 1000 × 500 board; edge 0 runs along y = 0.
const board: BoardOutline = { outline: [{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 1000, y: 500 }, { x: 0, y: 500 }], margin: 30, edge_margins: [null, 20, null, null] };
const halfWidth = 7.5;
const along = (y: number) => [{ x: 400, y }, { x: 500, y }, { x: 600, y }];

describe('the baseboard test', () => {
  it.each([
    ['sleepers 0.04 mm over the edge: nothing', along(7.46), null],
    ['sleepers 0.06 mm over the edge: off the board', along(7.44), 'off_baseboard'],
    ['outside the board', along(-20), 'off_baseboard'],
    ['well inside', along(250), null],
    ['30 mm margin kept to the edge', along(37.5), null],
    ['short of the 30 mm margin by 0.1 mm', along(37.4), 'edge_margin'],
  ])('%s', (_name, points, kind) => {
    expect(boardIssue(points, board, halfWidth)?.kind ?? null).toBe(kind);
  });

  it('measures the overhang on the nearest edge and the shortfall against that edge’s own margin', () => {
    expect(boardIssue(along(-20), board, halfWidth)).toMatchObject({ kind: 'off_baseboard', edge: 0, overhang: 27.5 });
    // 15 mm from the right edge (margin 20): b = 7.5, 50 mm from none else.
    const issue = boardIssue([{ x: 985, y: 250 }], board, halfWidth);
    expect(issue).toMatchObject({ kind: 'edge_margin', edge: 1, distance: 7.5, required: 20, corners: 4 });
  });

  it('takes the largest overhang or shortfall of the points, at the first point that has it, from the first `count` points', () => {
    const overhanging = [{ x: 400, y: -5 }, { x: 500, y: -20 }, { x: 600, y: -20 }, { x: 700, y: -10 }, { x: 800, y: -40 }];
    expect(boardIssue(overhanging, board, halfWidth)).toEqual({ kind: 'off_baseboard', edge: 0, overhang: 47.5, at: { x: 800, y: -40 } });
    expect(boardIssue(overhanging, board, halfWidth, 4)).toEqual({ kind: 'off_baseboard', edge: 0, overhang: 27.5, at: { x: 500, y: -20 } });
    const short = [{ x: 500, y: 30 }, { x: 990, y: 250 }, { x: 992, y: 300 }, { x: 500, y: 480 }];
    expect(boardIssue(short, board, halfWidth)).toEqual({ kind: 'edge_margin', edge: 1, corners: 4, distance: 0.5, required: 20, at: { x: 992, y: 300 } });
    expect(boardIssue(short, board, halfWidth, 1)).toEqual({ kind: 'edge_margin', edge: 0, corners: 4, distance: 22.5, required: 30, at: { x: 500, y: 30 } });
    expect(boardIssue(short, board, halfWidth, 0)).toBeNull();
  });

  it('prefers the overhang over a margin shortfall elsewhere on the track', () => {
    expect(boardIssue([{ x: 500, y: 20 }, { x: 500, y: -5 }], board, halfWidth)?.kind).toBe('off_baseboard');
  });

  it('reads a stored board, and refuses one without a usable outline', () => {
    expect(readBoard({ outline: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }], margin: null })?.margin).toBeNull();
    expect(readBoard({ outline: [{ x: 0, y: 0 }, { x: 1, y: 0 }] })).toBeNull();
    expect(readBoard(null)).toBeNull();
  });
});
