// The layout view: the canvas with its lights and the track network. It
// follows its container's size and draws only when something changed.

import { Canvas, useThree } from '@react-three/fiber';
import { useEffect, useMemo } from 'react';
import { Color, Object3D } from 'three';
import { useCatalogueView } from '../stores/catalogue';
import { definitionOf } from './trackInstances';
import { useProjectStore } from '../stores/projectStore';
import type { TrackInstance } from '../bridge/types';
import { captureView } from './capture';
import { shadowSetup } from './geometry/overlays';
import { Ground } from './Ground';
import { LiveInvalidate } from './live';
import { TrackMeshes } from './TrackMeshes';
import { toScene } from './units';

export interface LayoutViewProps {
  dark: boolean;
}

/** Set while a view is mounted: renders it once and returns its PNG data URL. */
export const viewCapture: { current: (() => string | null) | null } = { current: null };

export function LayoutView({ dark }: LayoutViewProps) {
  return (
    <Canvas
      data-testid="track-canvas"
      frameloop="demand"
      shadows
      dpr={[1, 2]}
      camera={{ position: [0, -12, 16], up: [0, 0, 1], near: 0.01, far: 2000, fov: 45 }}
      onCreated={({ camera }) => camera.lookAt(0, 0, 0)}
    >
      <LiveInvalidate />
      <Capture />
      <Lights dark={dark} />
      <Ground dark={dark} />
      <TrackMeshes dark={dark} />
    </Canvas>
  );
}

function Capture(): null {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  useEffect(() => {
    const capture = () => captureView({ render: () => gl.render(scene, camera), canvas: gl.domElement });
    viewCapture.current = capture;
    return () => {
      if (viewCapture.current === capture) viewCapture.current = null;
    };
  }, [gl, scene, camera]);
  return null;
}

function Lights({ dark }: { dark: boolean }) {
  const tracks = useProjectStore((state) => state.infra.tracks.entities) as Record<string, TrackInstance>;
  const infra = useCatalogueView();
  const scene = useThree((state) => state.scene);
  // The shadow box reaches each track's farthest port from its origin, all round.
  const shadow = useMemo(() => {
    const points = [];
    for (const track of Object.values(tracks)) {
      const definition = definitionOf(track, infra);
      let reach = 0;
      for (const id of definition?.ports ?? []) {
        const port = infra.ports[String(id)];
        if (port) reach = Math.max(reach, Math.hypot(port.position.x, port.position.y));
      }
      const x = toScene(track.position.x);
      const y = toScene(track.position.y);
      const r = toScene(reach);
      points.push({ x: x - r, y: y - r, z: 0 }, { x: x + r, y: y + r, z: 0 });
    }
    return shadowSetup(points);
  }, [tracks, infra]);
  const target = useMemo(() => new Object3D(), []);
  useEffect(() => {
    scene.background = new Color(dark ? '#a5f3fc' : '#bae6fd');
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
