// The label beside the pointer while a line or an outline is drawn: its
// length so far, or why the back end refused it.

import { useTranslation } from 'react-i18next';
import { messageText } from '../../lib/messages';
import { useEditStore } from '../../stores/editStore';
import { SCENERY_PRESETS } from '../../ui/sidebar/scenery';
import { addPoint, polylineLength } from './placing';
import { useSceneryTool } from './sceneryStore';

export function DrawLabel() {
  const { t } = useTranslation();
  const tool = useEditStore((state) => (state.appMode === 'Edit' ? SCENERY_PRESETS.find((p) => p.id === state.sceneryTool)?.tool : undefined));
  const points = useSceneryTool((state) => state.points);
  const pointer = useSceneryTool((state) => state.pointer);
  const screen = useSceneryTool((state) => state.screen);
  const refusal = useSceneryTool((state) => state.refusal);
  if ((tool !== 'polyline' && tool !== 'outline') || points.length === 0 || !screen) return null;
  const all = pointer ? addPoint(points, pointer, false) : points;
  const text = refusal !== null ? t('scenery.draw.refused', { error: messageText(refusal, t) }) : t('scenery.draw.length', { length: Math.round(polylineLength(all, tool === 'outline')) });
  return (
    <div
      className="fvu-scenery-draw-label"
      data-testid="scenery-draw-label"
      data-refused={refusal !== null || undefined}
      style={{ position: 'absolute', left: screen.x + 14, top: screen.y + 14, pointerEvents: 'none', zIndex: 6 }}
    >
      {text}
    </div>
  );
}
