// Whether the selected tracks are in hand: dragged by the move gizmo. Written
// by the gizmo, read by the hint badge.

import { create } from 'zustand';

export const useSelectionMove = create<{ moving: boolean }>(() => ({ moving: false }));
