// Editing one object's points over the view: a 6 px handle on every point,
// dragged in the horizontal plane of its point; along every edge a strip
// that inserts a point where it is clicked and a 4 px midpoint dot that
// inserts the middle; Alt + click on a handle removes the point while more
// than the minimum remain. Each change is one update_scenery_object; a refusal
// puts the stored points back.

import { useEffect, useMemo, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { SceneryObject, SceneryPoint } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { updateSceneryPoints } from './actions';
import { insertMidpoint, insertOnEdge, movePoint, removePoint } from './editing';
import { toLocal, toWorld } from './outlines';
import { isOutlineKind, pointsOf, withPoints } from './placing';
import { DRAW_COLOUR } from './SceneryTool';
import { groundAt, onPlane, onViewFrame, projectMm, rayAt } from './viewLink';

interface Drag {
  index: number;
  pointerId: number;
  z: number;
  moved: boolean;
}

export function PointEditor() {
  const id = useEditStore((state) => (state.appMode === 'Edit' ? state.editingSceneryPointsId : null));
  const stored = useProjectStore((state) => (id === null ? undefined : (state.scenery.objects.entities[String(id)] as SceneryObject | undefined)));
  const [edited, setEdited] = useState<SceneryPoint[] | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [, setFrame] = useState(0);
  const [edgePress, setEdgePress] = useState<{ edge: number; x: number; y: number } | null>(null);

  // The handles follow the view frame by frame while an object's points are edited; else nothing renders for a frame.
  useEffect(() => (id === null ? undefined : onViewFrame(() => setFrame((f) => f + 1))), [id]);
  useEffect(() => setEdited(null), [stored]);

  const points = useMemo(() => edited ?? (stored ? (pointsOf(stored.kind) ?? []) : []), [edited, stored]);
  if (!stored || points.length === 0) return null;
  const object = stored;
  const closed = isOutlineKind(object.kind);
  const follows = object.on_terrain === true;
  const world = points.map((p) => {
    const w = toWorld(object, p);
    return { ...w, z: follows ? (groundAt(w.x, w.y) ?? 0) : (p.z ?? 0) };
  });
  const screen = world.map((p) => projectMm(p));
  const edges: [number, number][] = [];
  for (let i = 0; i + 1 < points.length; i += 1) edges.push([i, i + 1]);
  if (closed && points.length > 2) edges.push([points.length - 1, 0]);

  const send = async (next: SceneryPoint[]) => {
    setEdited(next);
    useEditStore.setState({ sceneryPreview: { ...object, kind: withPoints(object.kind, next) } });
    const ok = await updateSceneryPoints(object, next);
    useEditStore.setState({ sceneryPreview: null });
    if (!ok) setEdited(null);
  };

  const localAt = (event: { clientX: number; clientY: number }, z: number) => {
    const ray = rayAt(event.clientX, event.clientY);
    const hit = ray ? onPlane(ray, z) : null;
    return hit ? toLocal(object, hit) : null;
  };

  const onHandleDown = (index: number) => (event: ReactPointerEvent<SVGRectElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    if (event.altKey) {
      const next = removePoint(points, index, closed);
      if (next) void send(next);
      return;
    }
    (event.target as Element).setPointerCapture?.(event.pointerId);
    setDrag({ index, pointerId: event.pointerId, z: world[index].z, moved: false });
  };
  const onHandleMove = (event: ReactPointerEvent<SVGRectElement>) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const at = localAt(event, drag.z);
    if (!at) return;
    const next = movePoint(points, drag.index, at);
    setEdited(next);
    setDrag({ ...drag, moved: true });
    useEditStore.setState({ sceneryPreview: { ...object, kind: withPoints(object.kind, next) } });
  };
  const onHandleUp = (event: ReactPointerEvent<SVGRectElement>) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const done = drag;
    setDrag(null);
    if (done.moved && edited) void send(edited);
  };

  const onEdgeDown = (edge: number) => (event: ReactPointerEvent<SVGLineElement>) => {
    if (event.button !== 0 || event.altKey) return;
    event.stopPropagation();
    setEdgePress({ edge, x: event.clientX, y: event.clientY });
  };
  const onEdgeUp = (edge: number) => (event: ReactPointerEvent<SVGLineElement>) => {
    const press = edgePress;
    setEdgePress(null);
    if (!press || press.edge !== edge) return;
    const [a, b] = edges[edge];
    const at = localAt(event, (world[a].z + world[b].z) / 2);
    if (!at) return;
    const next = insertOnEdge(points, a, at, Math.hypot(event.clientX - press.x, event.clientY - press.y));
    if (next) void send(next);
  };
  const onMidpoint = (edge: number) => (event: ReactPointerEvent<SVGCircleElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const next = insertMidpoint(points, edges[edge][0]);
    if (next) void send(next);
  };

  return (
    <svg className="fvu-scenery-points" data-testid="scenery-point-editor" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', pointerEvents: 'none', overflow: 'visible', zIndex: 5 }}>
      {edges.map(([a, b], i) => {
        const p = screen[a];
        const q = screen[b];
        if (!p || !q) return null;
        return (
          <g key={`e${i}`}>
            <line x1={p.x} y1={p.y} x2={q.x} y2={q.y} stroke={DRAW_COLOUR} strokeWidth={1.5} />
            <line
              data-testid={`scenery-point-edge-${i}`}
              x1={p.x}
              y1={p.y}
              x2={q.x}
              y2={q.y}
              stroke="transparent"
              strokeWidth={10}
              style={{ pointerEvents: 'stroke', cursor: 'copy' }}
              onPointerDown={onEdgeDown(i)}
              onPointerUp={onEdgeUp(i)}
            />
            <circle
              data-testid={`scenery-point-mid-${i}`}
              cx={(p.x + q.x) / 2}
              cy={(p.y + q.y) / 2}
              r={2}
              fill={DRAW_COLOUR}
              opacity={0.5}
              style={{ pointerEvents: 'all', cursor: 'copy' }}
              onPointerDown={onMidpoint(i)}
            />
          </g>
        );
      })}
      {screen.map((p, i) =>
        p ? (
          <rect
            key={`v${i}`}
            data-testid={`scenery-point-handle-${i}`}
            x={p.x - 3}
            y={p.y - 3}
            width={6}
            height={6}
            fill={DRAW_COLOUR}
            stroke="#0e3a44"
            strokeWidth={1}
            style={{ pointerEvents: 'all', cursor: 'move' }}
            onPointerDown={onHandleDown(i)}
            onPointerMove={onHandleMove}
            onPointerUp={onHandleUp}
          />
        ) : null,
      )}
    </svg>
  );
}
