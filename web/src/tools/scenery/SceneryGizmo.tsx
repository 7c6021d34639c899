// The gizmo that moves and turns the selected scenery as one: at the bottom
// centre of the selection's box, x and y arrows, the plane and the turn about
// z. The outlines follow it while dragged; the release sends the poses that
// changed. A press with Shift is the view's (a toggle or a box), even on the
// gizmo: it moves nothing.

import { PivotControls } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef } from 'react';
import { Matrix4, type Group } from 'three';
import type { SceneryObject } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { useViewStore } from '../../stores/viewStore';
import { fromScene, toScene, trackSelectionColor } from '../../scene/units';
import { IDENTITY, type Rigid } from '../laying/gizmo';
import { PIVOT_LOOK } from '../laying/GizmoTool';
import { moveScenery } from './actions';
import { selectionPivot } from './editing';
import { ObjectOutline, useSceneryObjects, useSceneryOutlines } from './SceneryPicking';

/** The gizmo's pivot (mm) while shown and the move being dragged; read by the browser tests. */
export const sceneryGizmoProbe: { pivot: { x: number; y: number; z: number } | null; move: Rigid | null } = { pivot: null, move: null };

export function SceneryGizmo() {
  const ids = useEditStore((state) => state.selectedSceneryIds);
  const shown = useEditStore((state) => state.appMode === 'Edit' && state.sceneryTool === null && state.editingSceneryPointsId === null && state.isSceneryShown);
  const objects = useSceneryObjects();
  const outlines = useSceneryOutlines();
  const dark = useViewStore((state) => state.dark);
  const invalidate = useThree((state) => state.invalidate);
  const matrix = useRef(new Matrix4());
  const preview = useRef<Group>(null);
  const drag = useRef<{ start: SceneryObject[] } | null>(null);
  const lastMove = useRef<Rigid>(IDENTITY);
  const shiftPress = useRef(false);

  const selected = useMemo(() => ids.map((id) => objects[String(id)]).filter((o): o is SceneryObject => !!o), [ids, objects]);
  const selectedOutlines = useMemo(() => selected.flatMap((o) => outlines.get(o.id) ?? []), [selected, outlines]);
  const pivot = useMemo(() => (selected.length ? selectionPivot(selectedOutlines) : null), [selected, selectedOutlines]);

  useEffect(() => {
    sceneryGizmoProbe.pivot = shown ? pivot : null;
    if (!pivot || drag.current) return;
    matrix.current.makeTranslation(toScene(pivot.x), toScene(pivot.y), toScene(pivot.z));
    invalidate();
  }, [pivot, shown, invalidate]);
  useEffect(() => () => void (sceneryGizmoProbe.pivot = null), []);
  // Seen before the gizmo's own handlers: whether the press that may start a drag has Shift.
  useEffect(() => {
    const onDown = (event: PointerEvent) => {
      shiftPress.current = event.shiftKey;
    };
    window.addEventListener('pointerdown', onDown, true);
    return () => window.removeEventListener('pointerdown', onDown, true);
  }, []);

  if (!shown || !pivot) return null;

  const onDragStart = () => {
    if (shiftPress.current) return;
    drag.current = { start: selected };
  };
  const onDrag = (_l: Matrix4, _dl: Matrix4, w: Matrix4, dw: Matrix4) => {
    if (!drag.current) return;
    matrix.current.copy(w);
    const e = dw.elements;
    const move: Rigid = { rot: Math.atan2(e[1], e[0]), x: fromScene(e[12]), y: fromScene(e[13]) };
    lastMove.current = move;
    sceneryGizmoProbe.move = move;
    const group = preview.current;
    if (group) {
      const c = Math.cos(move.rot);
      const s = Math.sin(move.rot);
      group.matrix.set(c, -s, 0, toScene(move.x), s, c, 0, toScene(move.y), 0, 0, 1, 0, 0, 0, 0, 1);
      group.matrixWorldNeedsUpdate = true;
      group.visible = true;
    }
    invalidate();
  };
  const onDragEnd = () => {
    const current = drag.current;
    drag.current = null;
    const move = lastMove.current;
    lastMove.current = IDENTITY;
    sceneryGizmoProbe.move = null;
    if (preview.current) preview.current.visible = false;
    invalidate();
    if (current) void moveScenery(current.start, move);
  };

  return (
    <>
      <PivotControls
        matrix={matrix.current}
        // The gizmo goes where a drag takes it (onDrag), not where an ignored press would.
        autoTransform={false}
        {...PIVOT_LOOK}
        onDragStart={onDragStart}
        onDrag={onDrag}
        onDragEnd={onDragEnd}
      />
      <group ref={preview} visible={false} matrixAutoUpdate={false}>
        <ObjectOutline outlines={selectedOutlines} colour={trackSelectionColor(dark)} width={2.5} opacity={0.8} />
      </group>
    </>
  );
}
