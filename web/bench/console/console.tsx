// The benchmark page: the log console fed by a stand-in back end, measured in
// the browser itself. The driver (../console.chromium.mjs) calls window.consoleBench.

import '@fontsource-variable/inter/index.css';
import '../../src/ui/styles.css';
import '../../src/i18n';
import { createRoot } from 'react-dom/client';
import { setTransport } from '../../src/bridge';
import { MockTransport } from '../../src/bridge/mock';
import { IconSprite } from '../../src/ui/kit/Icon';
import { LogConsole } from '../../src/ui/console/LogConsole';

const SOURCES = ['Main', 'Project', 'Z21', 'ExecutionManager', 'Infrastructure'];
const SEVERITIES = ['Info', 'Warning', 'Error', 'Debug'] as const;

const mock = new MockTransport().on('get_log_history', []).on('sync_console_visibility', null);
setTransport(mock);
localStorage.clear();

let nextId = 1;
function entry() {
  const id = nextId++;
  return {
    id,
    timestamp: '12:00:00.000',
    severity: SEVERITIES[id % 4],
    key: id % 3 === 0 ? '' : 'log.station.connected',
    params: { host: `192.168.0.${id % 250}`, name: `Train ${id % 17}` },
    message: id % 3 === 0 ? `Station reply ${id} from block ${id % 40}` : null,
    source: SOURCES[id % SOURCES.length],
  };
}

createRoot(document.getElementById('root')!).render(
  <>
    <IconSprite />
    <div style={{ height: 240, display: 'flex' }}>
      <LogConsole />
    </div>
  </>,
);
document.documentElement.dataset.ready = 'true';

const bench = {
  /**
   * Fires `perSecond` entries a second for `seconds`, in bursts every 50 ms, and
   * counts the frames and the most rows the table held at once.
   */
  run(perSecond: number, seconds: number) {
    return new Promise<{ frames: number; maxRows: number; held: number; wallMs: number }>((resolve) => {
      const perBurst = perSecond / 20;
      let frames = 0;
      let maxRows = 0;
      let running = true;
      const onFrame = () => {
        frames += 1;
        maxRows = Math.max(maxRows, document.querySelectorAll('[data-testid="log-row"]').length);
        if (running) requestAnimationFrame(onFrame);
      };
      requestAnimationFrame(onFrame);
      const start = performance.now();
      const timer = setInterval(() => {
        for (let i = 0; i < perBurst; i++) mock.fire('log-message', entry());
        if (performance.now() - start >= seconds * 1000) {
          clearInterval(timer);
          running = false;
          setTimeout(
            () =>
              resolve({
                frames,
                maxRows,
                held: Number(document.querySelector('[data-testid="log-rows"]')?.getAttribute('data-count') ?? 0),
                wallMs: performance.now() - start,
              }),
            200,
          );
        }
      }, 50);
    });
  },
};

(window as unknown as { consoleBench: typeof bench }).consoleBench = bench;
