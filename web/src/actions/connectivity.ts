// When the page offers to repair the network's stale links: once per start and
// once per project load, as soon as the mirror holds connectivity issues.

import { projectStore, type ProjectStore } from '../stores/projectStore';

export type ConnectivityHandler = (issues: unknown[]) => void;

export class ConnectivityOffer {
  private offered = false;
  /** A load the page started: its after-load steps make the offer, not the mirror. */
  private pageLoad = false;
  private loadedSinceStart = false;
  private firstFetchDone = false;
  private handler: ConnectivityHandler | null = null;
  private pending: unknown[] = [];

  /** The project-files screen's repair flow; issues already waiting are offered to it. */
  setHandler(handler: ConnectivityHandler | null): void {
    this.handler = handler;
    this.consider(this.pending);
  }

  /** A "project-loaded": the next issues may be offered again, unless the page's own load offers them. */
  projectLoaded(): void {
    this.offered = this.pageLoad;
    this.pageLoad = false;
    this.loadedSinceStart = true;
  }

  /** The page is about to load a project and will offer its issues itself. */
  pageLoadStarting(): void {
    this.pageLoad = true;
  }

  /** The page's load failed: no "project-loaded" follows. */
  pageLoadFailed(): void {
    this.pageLoad = false;
  }

  /** The first full read has settled: issues found later at start are not offered. */
  markFirstFetchDone(): void {
    this.firstFetchDone = true;
  }

  consider(issues: unknown[]): void {
    this.pending = Array.isArray(issues) ? issues : [];
    if (!Array.isArray(issues) || issues.length === 0 || this.offered) return;
    if (!this.loadedSinceStart && this.firstFetchDone) return;
    if (!this.handler) return;
    this.offered = true;
    this.handler(issues);
  }

  /** Watches the mirror's issue list; returns the function that stops watching. */
  follow(store: ProjectStore = projectStore): () => void {
    let last = store.store.getState().infra.connectivityIssues;
    this.consider(last);
    return store.store.subscribe((state) => {
      const issues = state.infra.connectivityIssues;
      if (issues === last) return;
      last = issues;
      this.consider(issues);
    });
  }
}

export const connectivityOffer = new ConnectivityOffer();
