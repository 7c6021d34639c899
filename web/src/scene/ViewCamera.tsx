// The view's cameras: a perspective one in 3D (15° field of view, +z up) and
// an orthographic one looking straight down in plan, each steered by orbit
// controls. The camera takes on the project's stored pose, frames the layout
// on request with a short eased move, answers the keyboard, and is stored in
// the project at the end of every move that changed it.

import { OrbitControls, OrthographicCamera, PerspectiveCamera } from '@react-three/drei';
import { useFrame, useThree } from '@react-three/fiber';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { MOUSE, Vector3, type Camera, type OrthographicCamera as OrthoCamera } from 'three';
import type { OrbitControls as OrbitControlsImpl } from 'three-stdlib';
import type { CameraState } from '../bridge/types';
import { DEFAULT_CAMERA, storeCameraState } from '../actions/view';
import { isTerrainTool } from '../lib/terrain';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import {
  clampToFloor,
  FIT_SECONDS,
  fitPerspective,
  fitPlan,
  floorHeight,
  FOV_3D_DEGREES,
  interpolatePose,
  orbitPose,
  ORBIT_STEP,
  panPose,
  planBox,
  PLAN_ZOOM_LIMITS,
  zoomPose,
  type CameraPose,
} from './camera/cameraMath';
import type { Vec3 } from './geometry/curve';
import { landscapePoints, sceneryPoints } from './bounds';
import { sceneryExtent } from './scenery/extent';
import { usePickLayoutOnDemand, type PickLayout } from './picking/usePickPolylines';
import { HEIGHTS } from './units';

/** Where the camera looks; the probe orbits around it. */
export const cameraTarget: { current: Vec3 } = { current: { x: 0, y: 0, z: 0 } };

/** The camera and its controls while a view is mounted (the probe and the pointer read it); `fits` counts finished fits. */
export const cameraRig: { controls: OrbitControlsImpl | null; fits: number } = { controls: null, fits: 0 };

const WHEEL_SPEED = 0.5;

const VIEW_SELECTOR = '.fvu-layout-view';
/** Marks the layers over the canvas whose elements hand the wheel to the view. */
export const PASSES_WHEEL = 'data-passes-wheel';

/** True for a wheel turned over an element of a layer that passes it, outside the controls' own element. */
export function passesWheel(from: EventTarget | null, controlsElement: Element): boolean {
  if (!(from instanceof Element) || controlsElement.contains(from)) return false;
  return from.closest(`[${PASSES_WHEEL}]`) !== null;
}

/** The same turn of the wheel, to be sent on to another element. */
export function copiedWheel(event: WheelEvent): WheelEvent {
  const { deltaX, deltaY, deltaZ, deltaMode, clientX, clientY, screenX, screenY, ctrlKey, shiftKey, altKey, metaKey, buttons } = event;
  return new WheelEvent('wheel', { deltaX, deltaY, deltaZ, deltaMode, clientX, clientY, screenX, screenY, ctrlKey, shiftKey, altKey, metaKey, buttons, bubbles: true, cancelable: true });
}

const isOrtho = (camera: Camera): camera is OrthoCamera => (camera as OrthoCamera).isOrthographicCamera === true;

function poseOf(controls: OrbitControlsImpl): CameraPose {
  const camera = controls.object;
  const { x, y, z } = camera.position;
  const t = controls.target;
  return { position: { x, y, z }, target: { x: t.x, y: t.y, z: t.z }, zoom: isOrtho(camera) ? camera.zoom : camera.zoom ?? 1 };
}

function applyPose(controls: OrbitControlsImpl, pose: CameraPose): void {
  const camera = controls.object;
  camera.position.set(pose.position.x, pose.position.y, pose.position.z);
  controls.target.set(pose.target.x, pose.target.y, pose.target.z);
  if (isOrtho(camera)) {
    camera.zoom = pose.zoom;
    camera.updateProjectionMatrix();
  }
  controls.update();
  cameraTarget.current = { ...pose.target };
}

const poseOfState = (state: CameraState): CameraPose => ({
  position: { x: state.position[0], y: state.position[1], z: state.position[2] },
  target: { x: state.target[0], y: state.target[1], z: state.target[2] },
  zoom: state.zoom,
});

export function cameraStateOf(controls: OrbitControlsImpl): CameraState {
  const pose = poseOf(controls);
  return {
    is_3d: !isOrtho(controls.object),
    position: [pose.position.x, pose.position.y, pose.position.z],
    target: [pose.target.x, pose.target.y, pose.target.z],
    zoom: pose.zoom,
  };
}

/** The floor lies under the lowest rail top of the visible tracks. */
const floorOf = ({ lowest }: PickLayout) => floorHeight(lowest === null ? null : lowest - HEIGHTS.RAIL_MAX);

const samePose = (a: CameraPose, b: CameraPose): boolean =>
  a.zoom === b.zoom &&
  (['x', 'y', 'z'] as const).every((k) => a.position[k] === b.position[k] && a.target[k] === b.target[k]);

const reducedMotion = (): boolean =>
  typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

/** Keys typed into a field never steer the camera. */
export function isTyping(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== 'string') return false;
  return element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.tagName === 'SELECT' || element.isContentEditable === true;
}

interface Flight {
  from: CameraPose;
  to: CameraPose;
  startedAt: number;
}

export function ViewCamera() {
  const is3D = useViewStore((state) => state.is3D);
  const restore = useViewStore((state) => state.restore);
  const fitCount = useViewStore((state) => state.fitCount);
  const drawnSnapshot = useViewStore((state) => state.drawnSnapshot);
  const size = useThree((state) => state.size);
  const invalidate = useThree((state) => state.invalidate);
  const gl = useThree((state) => state.gl);
  const [controls, setControls] = useState<OrbitControlsImpl | null>(null);
  // The controls steer the camera this view made, never the canvas's own first camera.
  const [camera, setCamera] = useState<Camera | null>(null);
  const cameraRef = useCallback((instance: Camera | null) => setCamera(instance), []);
  // Taken when the camera is framed or steered, not as the view renders: the
  // first frame of a large layout does not wait for every track's sampling.
  const pickLayout = usePickLayoutOnDemand();
  const flight = useRef<Flight | null>(null);
  const startPose = useRef<CameraPose | null>(null);
  const appliedRestore = useRef(0);
  // A project without a stored camera is framed once the scene of its read is drawn.
  const framePending = useRef<number | null>(null);
  const fitSeen = useRef(fitCount);
  const baseboard = useProjectStore((state) => state.baseboard);
  const terrain = useProjectStore((state) => state.scenery?.terrain);
  const land = useMemo(() => landscapePoints(baseboard, terrain), [baseboard, terrain]);
  const latest = useRef({ pickLayout, size, land });
  latest.current = { pickLayout, size, land };

  const controlsRef = useCallback((instance: OrbitControlsImpl | null) => setControls(instance), []);

  /** Where a fit takes the camera now; null for an empty layout. */
  const fitPose = useCallback((target: OrbitControlsImpl): CameraPose | null => {
    const { size: s } = latest.current;
    const lists: (Float32Array | number[])[] = latest.current.pickLayout().polylines.flatMap((lines) => lines.paths.map((path) => path.points));
    // The board, the relief and the scenery are framed with the tracks.
    lists.push(latest.current.land);
    lists.push(sceneryPoints(sceneryExtent.box));
    const camera = target.object;
    if (isOrtho(camera)) {
      const box = planBox(lists);
      return box ? fitPlan(box, s.width, s.height) : null;
    }
    camera.updateMatrixWorld();
    const e = camera.matrixWorld.elements;
    const right = { x: e[0], y: e[1], z: e[2] };
    const up = { x: e[4], y: e[5], z: e[6] };
    const forward = { x: -e[8], y: -e[9], z: -e[10] };
    const placed = fitPerspective(lists, { forward, right, up }, FOV_3D_DEGREES, s.width / Math.max(1, s.height));
    return placed ? { ...placed, zoom: 1 } : null;
  }, []);

  // A new camera kind starts from its default pose.
  useEffect(() => {
    if (!controls) return;
    cameraRig.controls = controls;
    applyPose(controls, poseOfState(DEFAULT_CAMERA[isOrtho(controls.object) ? '2d' : '3d']));
    invalidate();
    return () => {
      if (cameraRig.controls === controls) cameraRig.controls = null;
    };
  }, [controls, invalidate]);

  // The stored camera, once per request, when its kind is the one in use; none: the layout framed.
  useEffect(() => {
    if (!controls || appliedRestore.current === restore.count) return;
    const state = restore.state;
    const ortho = isOrtho(controls.object);
    if (state ? state.is_3d === ortho : is3D === ortho) return; // the matching camera comes with the next render
    appliedRestore.current = restore.count;
    flight.current = null;
    if (state) {
      framePending.current = null;
      const pose = poseOfState(state);
      applyPose(controls, ortho ? pose : { ...pose, zoom: controls.object.zoom });
      invalidate();
    } else {
      framePending.current = restore.since;
    }
  }, [controls, restore, is3D, invalidate]);

  useEffect(() => {
    const after = framePending.current;
    if (after === null || !controls || drawnSnapshot <= after) return;
    framePending.current = null;
    const pose = fitPose(controls);
    if (pose) applyPose(controls, pose);
    invalidate();
  }, [controls, restore, drawnSnapshot, pickLayout, fitPose, invalidate]);

  // Fit requests: an eased move, or a jump with reduced motion.
  useEffect(() => {
    // A request made while the camera kind is switching waits for the new camera.
    if (fitSeen.current === fitCount || !controls || isOrtho(controls.object) === is3D) return;
    fitSeen.current = fitCount;
    const to = fitPose(controls);
    if (!to) {
      cameraRig.fits += 1;
      return;
    }
    if (reducedMotion()) {
      flight.current = null;
      applyPose(controls, to);
      cameraRig.fits += 1;
    } else {
      flight.current = { from: poseOf(controls), to, startedAt: performance.now() };
    }
    invalidate();
  }, [fitCount, controls, is3D, fitPose, invalidate]);

  useFrame(() => {
    const moving = flight.current;
    if (!moving || !controls) return;
    const t = (performance.now() - moving.startedAt) / (FIT_SECONDS * 1000);
    applyPose(controls, t >= 1 ? moving.to : interpolatePose(moving.from, moving.to, t));
    if (t >= 1) {
      flight.current = null;
      cameraRig.fits += 1;
    } else invalidate();
  });

  // Moves by hand: a move cancels a fit in flight; one that changed the pose is stored.
  const onStart = useCallback(() => {
    flight.current = null;
    if (controls) startPose.current = poseOf(controls);
  }, [controls]);
  const onEnd = useCallback(() => {
    if (!controls) return;
    const before = startPose.current;
    startPose.current = null;
    if (before && samePose(before, poseOf(controls))) return;
    storeCameraState(cameraStateOf(controls));
  }, [controls]);
  const onChange = useCallback(() => {
    if (controls) cameraTarget.current = { x: controls.target.x, y: controls.target.y, z: controls.target.z };
  }, [controls]);

  // The wheel zooms the other way round, and the usual way while Ctrl is held.
  useEffect(() => {
    if (!controls) return;
    const element = gl.domElement.parentElement?.parentElement ?? gl.domElement;
    const onWheel = (event: WheelEvent) => {
      controls.zoomSpeed = event.ctrlKey ? WHEEL_SPEED : -WHEEL_SPEED;
    };
    element.addEventListener('wheel', onWheel, { capture: true, passive: true });
    return () => element.removeEventListener('wheel', onWheel, { capture: true });
  }, [controls, gl]);

  // Labels and signs over the canvas take the pointer (tooltips, clicks) but
  // not the wheel: turned over one, it zooms as over the canvas beneath.
  useEffect(() => {
    const target = controls?.domElement;
    const view = gl.domElement.closest(VIEW_SELECTOR);
    if (!target || !view) return;
    const onWheel = (event: WheelEvent) => {
      if (!passesWheel(event.target, target)) return;
      event.preventDefault();
      target.dispatchEvent(copiedWheel(event));
    };
    view.addEventListener('wheel', onWheel as EventListener, { passive: false });
    return () => view.removeEventListener('wheel', onWheel as EventListener);
  }, [controls, gl]);

  // Keyboard navigation; a run of presses is stored once it settles.
  useEffect(() => {
    if (!controls) return;
    let storeTimer: ReturnType<typeof setTimeout> | undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isTyping(event.target) || event.ctrlKey || event.metaKey) return;
      const camera = controls.object;
      const ortho = isOrtho(camera);
      const pose = poseOf(controls);
      let next: CameraPose | null = null;
      const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };
      const arrow = arrows[event.key];
      if (arrow && event.altKey) {
        if (ortho) return;
        next = orbitPose(pose, -arrow[0] * ORBIT_STEP, arrow[1] * ORBIT_STEP);
        if (!next) {
          event.preventDefault();
          return;
        }
      } else if (arrow) {
        camera.updateMatrixWorld();
        const e = camera.matrixWorld.elements;
        const right = new Vector3(e[0], e[1], e[2]);
        // In 3D "up" pans ahead over the ground; in plan it is the screen's up.
        const ahead = ortho ? new Vector3(e[4], e[5], e[6]) : new Vector3(-e[8], -e[9], 0);
        if (!ortho) right.z = 0;
        next = panPose(pose, right, ahead, { x: arrow[0], y: arrow[1] });
      } else if (isTerrainTool(useEditStore.getState().sceneryTool)) {
        // With a terrain tool, "+" and "−" size the brush instead.
        return;
      } else if (event.key === '+' || event.key === '=') {
        next = zoomPose(pose, 'in', !ortho);
      } else if (event.key === '-' || event.key === '_' || event.key === '−') {
        next = zoomPose(pose, 'out', !ortho);
      }
      if (!next) return;
      event.preventDefault();
      flight.current = null;
      applyPose(controls, ortho ? next : clampToFloor(next, floorOf(latest.current.pickLayout())));
      invalidate();
      clearTimeout(storeTimer);
      storeTimer = setTimeout(() => storeCameraState(cameraStateOf(controls)), 400);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      clearTimeout(storeTimer);
    };
  }, [controls, invalidate]);

  return (
    <>
      {is3D ? (
        <PerspectiveCamera key="3d" ref={cameraRef} makeDefault fov={FOV_3D_DEGREES} near={0.01} far={5000} up={[0, 0, 1]} />
      ) : (
        <OrthographicCamera key="2d" ref={cameraRef} makeDefault near={0.1} far={2000} up={[0, 1, 0]} />
      )}
      {camera && isOrtho(camera) === !is3D ? (
        <OrbitControls
          key={camera.uuid}
          ref={controlsRef}
          camera={camera}
          makeDefault
          enableDamping={false}
          enableRotate={is3D}
          enablePan
          enableZoom
          zoomSpeed={-WHEEL_SPEED}
          screenSpacePanning={!is3D}
          maxPolarAngle={is3D ? Math.PI / 2 : Math.PI}
          minZoom={PLAN_ZOOM_LIMITS[0]}
          maxZoom={PLAN_ZOOM_LIMITS[1]}
          mouseButtons={is3D ? { LEFT: MOUSE.ROTATE, MIDDLE: MOUSE.DOLLY, RIGHT: MOUSE.PAN } : { LEFT: MOUSE.PAN, MIDDLE: MOUSE.DOLLY, RIGHT: MOUSE.PAN }}
          onStart={onStart}
          onEnd={onEnd}
          onChange={onChange}
        />
      ) : null}
    </>
  );
}
