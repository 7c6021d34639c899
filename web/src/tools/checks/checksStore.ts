// The layout's issues and real-length chains as last computed, with how long
// the last runs took (read by the page benchmark).

import { create } from 'zustand';
import type { LayoutIssue, RealLengthChain } from '../../lib/layoutChecks';

export interface ChecksState {
  issues: LayoutIssue[];
  chains: RealLengthChain[];
}

export const useLayoutChecks = create<ChecksState>(() => ({ issues: [], chains: [] }));

/** Milliseconds of the last runs, newest last. */
export const checkTimings: number[] = [];
