// Where the log console sits: shown or not, and its height. Both kept in local
// storage; the back end's View menu shows the flag.

import { create } from 'zustand';
import { parseConsoleHeight } from '../lib/logConsole';
import { readBoolean, readStorage, writeStorage } from './storage';
import { STORAGE_KEYS } from './storageKeys';

export interface ConsolePlacement {
  visible: boolean;
  height: number;
}

export function readConsolePlacement(): ConsolePlacement {
  return {
    visible: readBoolean(STORAGE_KEYS.consoleVisible, true, { older: true }),
    height: parseConsoleHeight(readStorage(STORAGE_KEYS.consoleHeight, { older: true })),
  };
}

export const useConsoleStore = create<ConsolePlacement>(() => readConsolePlacement());

export function storeConsoleVisible(visible: boolean): void {
  useConsoleStore.setState({ visible });
  writeStorage(STORAGE_KEYS.consoleVisible, visible ? 'true' : 'false');
}

export function storeConsoleHeight(height: number): void {
  useConsoleStore.setState({ height });
  writeStorage(STORAGE_KEYS.consoleHeight, String(Math.round(height)));
}
