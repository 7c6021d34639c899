// The voice command panel's state: what it is doing, what it heard, the order
// it understood with its countdown, and the model install dialog.

import { create } from 'zustand';
import type { VoiceCommand } from '../lib/voice';

export type VoicePanelState = 'OFF' | 'recording' | 'parsing' | 'ready';

export type InstallStatus =
  | { kind: 'idle' }
  | { kind: 'installing' }
  | { kind: 'installed' }
  | { kind: 'error'; key: string; params: Record<string, string> };

export interface VoiceState {
  state: VoicePanelState;
  transcript: string;
  command: VoiceCommand | null;
  /** Seconds left before the order runs by itself; null when no countdown runs. */
  countdown: number | null;
  install: InstallStatus;
  /** Files are dragged over the window. */
  dropHover: boolean;
}

export const INITIAL_VOICE_STATE: VoiceState = {
  state: 'OFF',
  transcript: '',
  command: null,
  countdown: null,
  install: { kind: 'idle' },
  dropHover: false,
};

export const useVoiceStore = create<VoiceState>(() => ({ ...INITIAL_VOICE_STATE }));
