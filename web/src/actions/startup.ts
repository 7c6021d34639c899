// What the page does once when it mounts: read the catalogue and the project,
// then follow the back end's events. The language link is set up beside the
// translations (i18n), before the first render.

import { loadSidebar } from '../stores/sidebarStore';
import { markCatalogueFailed } from '../stores/viewStore';
import { connectivityOffer } from './connectivity';
import { startSceneryShown } from './edit';
import { followConsoleVisibility } from './console';
import { followLevelView } from './levelView';
import { followProjectFiles, startupDialogs } from './projectFiles';
import { followProgramMenus } from './program';
import { readCameraState } from './view';
import { readOnStreamOpen } from '../bridge';
import { projectStore } from '../stores/projectStore';
import { FIRST_FETCH_SETTLE_MS, FULL_READ_COMMANDS, fetchCatalogue, fetchState, listenToBackEnd } from './mirror';

/** The user-timing measure of the start-up read: the catalogue and the full read, side by side. */
export const STARTUP_READ_MEASURE = 'ferrovanta:startup-read';

export interface StartupState {
  /** Set 500 ms after the first full read completed. */
  firstFetchDone: boolean;
}

export const startupState: StartupState = { firstFetchDone: false };

/** Starts the page's back-end link; the returned function undoes what can be undone. */
export function startPage(): () => void {
  let stopped = false;
  let stopListening: (() => void) | null = null;
  let settleTimer: ReturnType<typeof setTimeout> | undefined;
  loadSidebar();
  startSceneryShown();
  const stopOffer = connectivityOffer.follow();
  const stopFiles = followProjectFiles();
  const stopConsole = followConsoleVisibility();
  const stopLevelView = followLevelView();

  void startupDialogs();
  void readCameraState();
  // The catalogue is the program's own, the same whatever project is open:
  // it is read at once, without waiting for the event stream, so that its
  // three rounds of reads are done before the project's tracks arrive.
  const readStart = performance.now();
  const catalogue = fetchCatalogue();
  void catalogue.then((ok) => {
    if (!ok) markCatalogueFailed();
  });
  const listening = listenToBackEnd({ onProjectLoaded: () => {
      connectivityOffer.projectLoaded();
      void readCameraState();
    },
  }).then((unsubscribe) => {
    // Unmounted while subscribing: drop the subscriptions as soon as they exist.
    if (stopped) unsubscribe();
    else stopListening = unsubscribe;
  });
  // The project's reads go out once the events flow: a change made between a
  // read and the stream's opening (a project loaded, a train that moved)
  // would otherwise never reach the mirror. Where the transport can, they
  // are sent the moment the stream opens, not once the page, busy starting,
  // has taken that in.
  const sent = readOnStreamOpen(FULL_READ_COMMANDS);
  void listening.then(() => {
    if (stopped) return;
    const fullRead = fetchState(projectStore, sent);
    void Promise.all([catalogue, fullRead]).then(() => {
      // Left in the page's timeline for the browser test and the developer tools.
      performance.measure(STARTUP_READ_MEASURE, { start: readStart });
    });
    void fullRead.then(() => {
      settleTimer = setTimeout(() => {
        startupState.firstFetchDone = true;
        connectivityOffer.markFirstFetchDone();
      }, FIRST_FETCH_SETTLE_MS);
    });
  });
  // Last: the Help menu's dialogs and the automatic update checks.
  const stopProgram = followProgramMenus();

  return () => {
    stopped = true;
    stopListening?.();
    stopOffer();
    stopFiles();
    stopConsole();
    stopLevelView();
    clearTimeout(settleTimer);
    stopProgram();
  };
}
