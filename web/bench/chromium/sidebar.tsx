// The benchmark page: the side bar on the large layout, every section expanded,
// measured in the browser itself. The driver (../sidebar.chromium.mjs) calls
// window.sidebarBench.

import '@fontsource-variable/inter/index.css';
import '../../src/ui/styles.css';
import '../../src/i18n';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { projectStore } from '../../src/stores/projectStore';
import { SECTION_IDS } from '../../src/stores/sidebarItems';
import { useSidebarStore } from '../../src/stores/sidebarStore';
import { IconSprite } from '../../src/ui/kit/Icon';
import { Sidebar } from '../../src/ui/sidebar/Sidebar';
import { cardRenders } from './countingCard';
import { fillLargeLayout } from './largeLayout';

const { turnouts } = fillLargeLayout();
useSidebarStore.setState({ items: SECTION_IDS.map((id) => ({ id, isExpanded: true })), collapsed: false });

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

const bench = {
  /** Renders the side bar into an empty root, at once. */
  render() {
    const root = createRoot(document.getElementById('root')!);
    const start = performance.now();
    flushSync(() =>
      root.render(
        <>
          <IconSprite />
          <Sidebar />
        </>,
      ),
    );
    return {
      wallMs: performance.now() - start,
      cards: cardRenders.count,
      turnouts,
      elements: document.getElementById('root')!.getElementsByTagName('*').length,
    };
  },
  /** Waits until the rendered side bar has been drawn. */
  drawn: nextFrame,
  /**
   * One sensor's state flips `count` times, each push flushed on its own and in
   * a task of its own (the browser counts a task's script time).
   */
  pushes(count: number, sensorId: number) {
    const times: number[] = [];
    const cards: number[] = [];
    let state = false;
    return new Promise<{ times: number[]; cards: number[] }>((resolve) => {
      const push = () => {
        state = !state;
        const record = { ...(projectStore.store.getState().infra.sensors.entities[String(sensorId)] as object), state };
        cardRenders.count = 0;
        const start = performance.now();
        flushSync(() => projectStore.applyUpdate(`infra.sensors.entities.${sensorId}`, record));
        times.push(performance.now() - start);
        cards.push(cardRenders.count);
        if (times.length < count) setTimeout(push, 0);
        else resolve({ times, cards });
      };
      setTimeout(push, 0);
    });
  },
};

(window as unknown as { sidebarBench: typeof bench }).sidebarBench = bench;
document.documentElement.dataset.ready = 'true';
