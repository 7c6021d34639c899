// The layout view: the canvas with its camera, lights, ground and the track
// network, and the HTML layer of labels and signs over it. It fills its
// container and follows its size; it draws only when something changed.

import { Canvas, useThree } from '@react-three/fiber';
import { startTransition, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Color, Object3D, Vector3, type WebGLRenderer } from 'three';
import { useProjectStore } from '../stores/projectStore';
import { useViewStore, viewStage } from '../stores/viewStore';
import { captureView } from './capture';
import { useShadowSetup } from './shadow';
import { ShadowsOnChange } from './shadowUpdates';
import { groundColours } from './geometry/styles';
import { Ground } from './Ground';
import { FrameHold } from './frameHold';
import { LiveInvalidate } from './live';
import { BlockStrips, JointMarkers, NetworkPrograms, RouteTubes, SensorStrips, TurnoutPulses } from './NetworkMeshes';
import { TrackHalos } from './TrackHalos';
import { OverlayLayer, OverlayProjector, useOverlayModel } from './Overlays';
import { BlockPicker } from './rolling/BlockPicker';
import { RollingStock } from './rolling/RollingStock';
import { viewProbe, type ViewProbe } from './probe';
import { TrackMeshes } from './TrackMeshes';
import { ViewPointer } from './picking/ViewPointer';
import { HintBadge, SelectionBox, ViewShortcuts } from './ViewBadges';
import { cameraTarget, ViewCamera } from './ViewCamera';
import { BlockCreationTool, SensorCreationTool } from '../tools/blocks/CreationTools';
import { IssueMarkers, IssueTargets } from '../tools/checks/IssueMarkers';
import { LayoutChecks } from '../tools/checks/LayoutChecks';
import { BoardTool } from '../tools/baseboard/BoardTool';
import { TerrainLayer } from '../tools/terrain/TerrainLayer';
import { StructuresLayer } from '../tools/structures/StructuresLayer';
import { SceneryLayer } from './scenery/SceneryLayer';
import { FlexEditor } from '../tools/flex/FlexEditor';
import { GizmoTool } from '../tools/laying/GizmoTool';
import { LayingTool } from '../tools/laying/LayingTool';
import { SuggestionBar } from '../tools/laying/SuggestionBar';
import { SuggestionEngine } from '../tools/laying/SuggestionEngine';
import { DrawLabel } from '../tools/scenery/DrawLabel';
import { PointEditor } from '../tools/scenery/PointEditor';
import { primeUnpackState } from './unpackState';
import { SceneryGizmo } from '../tools/scenery/SceneryGizmo';
import { SceneryPicking, SceneryViewLink } from '../tools/scenery/SceneryPicking';
import { SceneryTool } from '../tools/scenery/SceneryTool';

export function LayoutView() {
  const { t } = useTranslation();
  // The view starts from the project's camera: nothing of it shows before
  // that is read. Its canvas is there from the start all the same, so that
  // the renderer's context (a second's work on a software renderer) is made
  // while the page waits for the back end.
  const cameraRead = useViewStore((state) => state.cameraRead);
  const dark = useViewStore((state) => state.dark);
  const loading = useProjectStore(
    (state) => state.infra.definitions === undefined || (state.snapshotVersion ?? 0) < 1,
  );
  const snapshot = useProjectStore((state) => state.snapshotVersion ?? 0);
  const drawn = useViewStore((state) => state.drawnSnapshot);
  // A loaded project shows "loading" until its scene is first on screen.
  const building = loading || drawn !== snapshot;
  // As the page starts, the tracks come first: the rest waits for their first frame.
  const all = useViewStore((state) => viewStage(!loading, state.catalogueFailed, state.drawnSnapshot)) === 'all';
  const allShown = useLater(all);
  const overlay = useOverlayModel(allShown);
  return (
    <div className="fvu-layout-view" data-scene-drawn={drawn}>
      {/* PCF shadows: three draws the soft kind as PCF anyway, and switches to it in the first shadow pass, which recompiles every program. */}
      <Canvas data-testid="track-canvas" frameloop="demand" shadows="percentage" dpr={[1, 2]} onCreated={onCreated}>
        {cameraRead ? (
          <>
            <LiveInvalidate />
            <FrameHold />
            <ShadowsOnChange />
            <Probe />
            <ViewCamera />
            <Lights dark={dark} />
            <Ground dark={dark} />
            <TrackMeshes dark={dark} />
            <NetworkPrograms />
            <Later ready={all}>
              <ViewPointer />
              <TerrainLayer dark={dark} />
              <StructuresLayer />
              <SceneryLayer />
              <TrackHalos dark={dark} />
              <BlockStrips />
              <SensorStrips />
              <JointMarkers />
              <TurnoutPulses />
              <RouteTubes />
              <RollingStock />
              <BlockPicker />
              <BlockCreationTool />
              <SensorCreationTool />
              <OverlayProjector model={overlay} />
              <LayingTool />
              <GizmoTool />
              <SceneryViewLink />
              <SceneryPicking />
              <SceneryTool />
              <SceneryGizmo />
              <FlexEditor />
              <IssueMarkers />
              <BoardTool />
            </Later>
          </>
        ) : null}
      </Canvas>
      {cameraRead && allShown && (
        <>
          <OverlayLayer model={overlay} />
          <IssueTargets />
          <PointEditor />
          <DrawLabel />
          <SelectionBox />
          <HintBadge />
          <SuggestionEngine />
          <LayoutChecks />
          <SuggestionBar />
        </>
      )}
      {cameraRead ? <ViewShortcuts /> : null}
      {cameraRead && building && (
        <div className="fvu-view-loading" role="status" data-testid="view-loading">
          {t('common.loading')}
        </div>
      )}
    </div>
  );
}

/**
 * True some time after `ready` is, in a transition: what it shows is built a
 * few milliseconds at a time, between the page's other tasks (the tracks'
 * frame, replies, input), and shown at once when all of it is built. Once
 * true, it stays true.
 */
function useLater(ready: boolean): boolean {
  const [shown, setShown] = useState(ready);
  useEffect(() => {
    if (ready && !shown) startTransition(() => setShown(true));
  }, [ready, shown]);
  return shown;
}

/** `useLater` inside the canvas, whose scene has a React root of its own. */
function Later({ ready, children }: { ready: boolean; children: ReactNode }) {
  return useLater(ready) ? children : null;
}

/**
 * Shader checks ask the driver for each program's status and log as soon as
 * it is linked, which waits for the compiler: on a software renderer that is
 * seconds of a first frame. The page's own shaders are checked while developing.
 */
function onCreated({ gl }: { gl: WebGLRenderer }): void {
  gl.debug.checkShaderErrors = import.meta.env.DEV;
  primeUnpackState(gl);
}

function Probe(): null {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => {
    const probe: ViewProbe = {
      capture: () => captureView({ render: () => gl.render(scene, camera), canvas: gl.domElement }),
      figures: () => ({ drawCalls: gl.info.render.calls, triangles: gl.info.render.triangles, programs: gl.info.programs?.length ?? 0 }),
      pixels: (x, y, r) => {
        // Read straight after drawing: the canvas keeps no copy of its frame.
        gl.render(scene, camera);
        const canvas = gl.domElement;
        const rect = canvas.getBoundingClientRect();
        const scale = canvas.width / rect.width;
        const cx = Math.round((x - rect.left) * scale);
        const cy = canvas.height - 1 - Math.round((y - rect.top) * scale);
        const size = 2 * r + 1;
        const context = gl.getContext();
        const data = new Uint8Array(size * size * 4);
        context.readPixels(cx - r, cy - r, size, size, context.RGBA, context.UNSIGNED_BYTE, data);
        const out: number[][] = [];
        for (let i = 0; i < data.length; i += 4) out.push([data[i], data[i + 1], data[i + 2]]);
        return out;
      },
      project: (point) => {
        const v = new Vector3(point.x, point.y, point.z).project(camera);
        if (v.z > 1 || v.z < -1) return null;
        const rect = gl.domElement.getBoundingClientRect();
        return { x: rect.left + ((v.x + 1) / 2) * rect.width, y: rect.top + ((1 - v.y) / 2) * rect.height };
      },
      orbit: (radians) => {
        const target = cameraTarget.current;
        const dx = camera.position.x - target.x;
        const dy = camera.position.y - target.y;
        const c = Math.cos(radians);
        const s = Math.sin(radians);
        camera.position.set(target.x + dx * c - dy * s, target.y + dx * s + dy * c, camera.position.z);
        camera.lookAt(target.x, target.y, target.z);
        invalidate();
      },
      nextFrame: () =>
        new Promise((resolve) => {
          // Two animation frames: the first is the one the invalidation draws.
          invalidate();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
        }),
      finish: () => {
        // Reading a pixel waits until every command before it has run.
        const context = gl.getContext();
        context.readPixels(0, 0, 1, 1, context.RGBA, context.UNSIGNED_BYTE, new Uint8Array(4));
      },
    };
    viewProbe.current = probe;
    return () => {
      if (viewProbe.current === probe) viewProbe.current = null;
    };
  }, [gl, scene, camera, invalidate]);
  return null;
}

function Lights({ dark }: { dark: boolean }) {
  const scene = useThree((state) => state.scene);
  const shadow = useShadowSetup();
  const target = useMemo(() => new Object3D(), []);
  useEffect(() => {
    scene.background = new Color(groundColours(dark).background);
  }, [scene, dark]);
  const extent = shadow.halfSize;
  return (
    <>
      <ambientLight intensity={dark ? 0.4 : 0.8} />
      <primitive object={target} position={[shadow.centre.x, shadow.centre.y, shadow.centre.z]} />
      <directionalLight
        castShadow
        target={target}
        intensity={dark ? 1.2 : 1.5}
        position={[shadow.light.x, shadow.light.y, shadow.light.z]}
        shadow-mapSize-width={shadow.mapSize}
        shadow-mapSize-height={shadow.mapSize}
        shadow-camera-near={shadow.near}
        shadow-camera-far={shadow.far}
        shadow-camera-left={-extent}
        shadow-camera-right={extent}
        shadow-camera-top={extent}
        shadow-camera-bottom={-extent}
      />
      <pointLight position={[-10, 10, -10]} color="#3b82f6" intensity={dark ? 0.3 : 0.5} />
      <pointLight position={[10, 5, 10]} color="#10b981" intensity={dark ? 0.2 : 0.4} />
    </>
  );
}
