// Sending a flexible track's shapes while it is dragged: at most one update a
// frame and one in flight per track. A newer shape replaces one still waiting,
// except that an update that opens an undo step (commit true) is never
// replaced and always goes before the shapes that follow it.

import type { FlexNode } from '../../bridge/types';

export type SendUpdate = (id: number, path: FlexNode[], commit: boolean) => Promise<unknown>;
export type Schedule = (run: () => void) => void;

interface Pending {
  path: FlexNode[];
  commit: boolean;
}

interface Lane {
  waiting: Pending[];
  busy: boolean;
  idle: (() => void)[];
}

export class FlexUpdates {
  private readonly lanes = new Map<number, Lane>();
  private scheduled = false;

  constructor(
    private readonly send: SendUpdate,
    private readonly schedule: Schedule = (run) => requestAnimationFrame(run),
  ) {}

  push(id: number, path: FlexNode[], commit: boolean): void {
    let lane = this.lanes.get(id);
    if (!lane) {
      lane = { waiting: [], busy: false, idle: [] };
      this.lanes.set(id, lane);
    }
    const last = lane.waiting[lane.waiting.length - 1];
    if (!commit && last && !last.commit) last.path = path;
    else lane.waiting.push({ path, commit });
    this.wake();
  }

  /** Resolves once nothing is waiting or in flight for the track. */
  settled(id: number): Promise<void> {
    const lane = this.lanes.get(id);
    if (!lane || (!lane.busy && lane.waiting.length === 0)) return Promise.resolve();
    return new Promise((resolve) => lane.idle.push(resolve));
  }

  /** Whether anything is waiting or in flight for the track. */
  pending(id: number): boolean {
    const lane = this.lanes.get(id);
    return !!lane && (lane.busy || lane.waiting.length > 0);
  }

  private wake(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.frame();
    });
  }

  private frame(): void {
    for (const [id, lane] of this.lanes) {
      if (lane.busy) continue;
      const next = lane.waiting.shift();
      if (!next) continue;
      lane.busy = true;
      this.send(id, next.path, next.commit)
        .catch((error) => console.error('Failed to update flex path:', error))
        .finally(() => {
          lane.busy = false;
          if (lane.waiting.length > 0) this.wake();
          else {
            const waiters = lane.idle.splice(0);
            for (const resolve of waiters) resolve();
          }
        });
    }
  }
}

/**
 * The commit rule: the first shape of a gesture (or of a radius-field pass)
 * opens an undo step, the shapes after it do not.
 */
export class CommitCycle {
  private open = false;

  /** A new gesture or pass: its next shape commits. */
  begin(): void {
    this.open = true;
  }

  /** Whether this shape commits; only the first of the cycle does. */
  take(): boolean {
    const commit = this.open;
    this.open = false;
    return commit;
  }
}
