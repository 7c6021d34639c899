// The view's camera: a perspective one in 3D, an orthographic one looking
// straight down in plan. It frames the whole layout when a project comes in,
// when the view switches between 3D and plan, and at each fit request; edits
// leave it where it is. Steering it by pointer comes with the camera controls.

import { OrthographicCamera, PerspectiveCamera } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useRef } from 'react';
import type { OrthographicCamera as OrthoCamera, PerspectiveCamera as PerspCamera } from 'three';
import type { TrackInstance } from '../bridge/types';
import { useCatalogueView } from '../stores/catalogue';
import { useProjectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import { frameLayout, layoutBounds } from './bounds';
import type { Vec3 } from './geometry/curve';

export const FOV_DEGREES = 45;

/** Where the camera looks; the probe orbits around it. */
export const cameraTarget: { current: Vec3 } = { current: { x: 0, y: 0, z: 0 } };

export function ViewCamera() {
  const is3D = useViewStore((state) => state.is3D);
  const fitCount = useViewStore((state) => state.fitCount);
  const snapshot = useProjectStore((state) => state.snapshotVersion ?? 0);
  const tracks = useProjectStore((state) => state.infra.tracks.entities) as Record<string, TrackInstance>;
  const infra = useCatalogueView();
  const catalogueIn = useProjectStore((state) => state.infra.definitions !== undefined);
  const size = useThree((state) => state.size);
  const invalidate = useThree((state) => state.invalidate);
  const perspective = useRef<PerspCamera>(null);
  const orthographic = useRef<OrthoCamera>(null);
  // Read when framing, not a reason to frame.
  const latest = useRef({ tracks, infra, size });
  latest.current = { tracks, infra, size };

  useEffect(() => {
    const { tracks: t, infra: i, size: s } = latest.current;
    const framing = frameLayout(layoutBounds(t, i), s.width, s.height, FOV_DEGREES);
    cameraTarget.current = framing.target;
    const { target } = framing;
    if (is3D && perspective.current) {
      const camera = perspective.current;
      camera.position.set(framing.position.x, framing.position.y, framing.position.z);
      camera.lookAt(target.x, target.y, target.z);
      camera.updateProjectionMatrix();
    }
    if (!is3D && orthographic.current) {
      const camera = orthographic.current;
      camera.position.set(target.x, target.y, target.z + 500);
      camera.zoom = framing.zoom;
      camera.lookAt(target.x, target.y, target.z);
      camera.updateProjectionMatrix();
    }
    invalidate();
  }, [is3D, fitCount, snapshot, catalogueIn, invalidate]);

  return is3D ? (
    <PerspectiveCamera ref={perspective} makeDefault fov={FOV_DEGREES} near={0.01} far={5000} up={[0, 0, 1]} />
  ) : (
    <OrthographicCamera ref={orthographic} makeDefault near={0.1} far={2000} up={[0, 1, 0]} />
  );
}
