// The product lines the examples are built with: for each file slug, the
// maker's pieces a hobbyist would pick for an oval with a passing loop.

import type { Scale, Vendor } from '../../src/bridge/types';

export interface Line {
  /** The file stem: scale, "-", maker slug. */
  stem: string;
  scale: Scale;
  vendor: Vendor;
  series: string | null;
  /** The curve of the oval's ends and how many make half a turn; null: flexible track. */
  curve: { reference: string; count: number } | null;
  /** Radius of the ends laid in flexible track (mm). */
  flexRadius?: number;
  /** Straight pieces the runs are made of, longest first; flexible track where empty. */
  straights: string[];
  /** The turnouts, right and left hand, and the curve that brings the branch back parallel. */
  turnoutRight: string;
  turnoutLeft: string;
  compensating: string | null;
  flexible: string | null;
  bumper: string | null;
  /** The example's locomotive: its length, colour and top speed (mm, mm/s). */
  loco: { lengthMm: number; color: string; maxSpeed: number };
  /** Track spacing of a passing loop laid in flexible track (mm). */
  spacing?: number;
}

export const LINES: Line[] = [
  {
    stem: 'HO-maerklin-c',
    scale: 'HO',
    vendor: 'Maerklin',
    series: 'C Track',
    curve: { reference: '24130', count: 6 },
    straights: ['24360', '24229', '24188', '24172', '24094', '24077', '24064'],
    turnoutRight: '24612',
    turnoutLeft: '24611',
    compensating: '24224',
    flexible: null,
    bumper: '24977',
    loco: { lengthMm: 190, color: '#9b2c2c', maxSpeed: 300 },
  },
  {
    stem: 'HO-peco-code-100',
    scale: 'HO',
    vendor: 'Peco',
    series: 'Code 100',
    curve: { reference: 'ST-226', count: 4 },
    straights: ['ST-201', 'ST-200', 'ST-202', 'ST-203'],
    turnoutRight: 'ST-240',
    turnoutLeft: 'ST-241',
    compensating: 'ST-225',
    flexible: 'SL-100',
    bumper: null,
    loco: { lengthMm: 200, color: '#1f4e79', maxSpeed: 300 },
  },
  {
    stem: 'N-fleischmann',
    scale: 'N',
    vendor: 'Fleischmann',
    series: null,
    curve: { reference: '22222', count: 6 },
    straights: ['22202', '22203', '22204', '22205', '22206', '22207'],
    turnoutRight: '22263',
    turnoutLeft: '22261',
    compensating: '22225',
    flexible: '22200',
    bumper: null,
    loco: { lengthMm: 110, color: '#2f6b3a', maxSpeed: 180 },
  },
  {
    stem: 'N-peco-code-55',
    scale: 'N',
    vendor: 'Peco',
    series: 'Code 55',
    curve: null,
    flexRadius: 300,
    straights: [],
    turnoutRight: 'SL-E395F',
    turnoutLeft: 'SL-E396F',
    compensating: null,
    flexible: 'SL-300F',
    bumper: null,
    loco: { lengthMm: 110, color: '#6b4f2a', maxSpeed: 180 },
    spacing: 30,
  },
  {
    stem: 'N-peco-code-80',
    scale: 'N',
    vendor: 'Peco',
    series: 'Code 80',
    curve: { reference: 'ST-15', count: 4 },
    straights: ['ST-11', 'ST-1', 'ST-2'],
    turnoutRight: 'ST-5',
    turnoutLeft: 'ST-6',
    compensating: 'ST-14',
    flexible: 'SL-300',
    bumper: null,
    loco: { lengthMm: 110, color: '#7a2e5c', maxSpeed: 180 },
  },
  {
    stem: 'Z-maerklin',
    scale: 'Z',
    vendor: 'Maerklin',
    series: 'mini-club',
    curve: { reference: '8520', count: 4 },
    straights: ['8505', '8500', '8506', '8507', '8503', '8504'],
    turnoutRight: '8563',
    turnoutLeft: '8562',
    compensating: '8591',
    flexible: '8594',
    bumper: null,
    loco: { lengthMm: 70, color: '#8a3b12', maxSpeed: 120 },
  },
  {
    stem: 'Z-rokuhan',
    scale: 'Z',
    vendor: 'Rokuhan',
    series: 'Classic Track',
    curve: { reference: 'R002', count: 4 },
    straights: ['R083', 'R009', 'R001', 'R036', 'R024', 'R030'],
    turnoutRight: 'R040',
    turnoutLeft: 'R039',
    compensating: 'R012',
    flexible: 'R016',
    bumper: 'R029',
    loco: { lengthMm: 70, color: '#22577a', maxSpeed: 120 },
  },
];

export const line = (stem: string): Line => {
  const found = LINES.find((l) => l.stem === stem);
  if (!found) throw new Error(`no line ${stem}`);
  return found;
};
