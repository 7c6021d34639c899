// The rim drawn round each vehicle in the plan view: seen from straight above,
// a body can match what it stands on (a black locomotive on the dark ground, a
// red one on its red occupied block), so every body gets a thin rim in a colour
// that stands out from the theme's ground. One instanced plate per vehicle, a
// little larger than the body's footprint and just under it: the body hides
// the plate but for its rim, a fixed number of pixels wide at any zoom.

import { Box3, InstancedMesh, Matrix4, MeshBasicMaterial, PlaneGeometry, type BufferGeometry, type Camera } from 'three';

/** How wide the rim is on screen. */
export const OUTLINE_PX = 2;
/** How far over the rail top the plate lies: over rails and strips, under every body. */
export const OUTLINE_LIFT = 0.002;

/** The rim's colour: light on the dark ground, dark on the light one. */
export function outlineColour(dark: boolean): string {
  return dark ? '#f8fafc' : '#0f172a';
}

/** A body's outline in the plan, in the vehicle's own frame (scene units). */
export interface Footprint {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

const box = new Box3();

/** The footprint of a body's parts, each placed by its own matrix (none: as it stands). */
export function footprintOf(parts: readonly { geometry: BufferGeometry; local?: Matrix4 | null }[]): Footprint | null {
  const all = new Box3();
  for (const { geometry, local } of parts) {
    if (!geometry.boundingBox) geometry.computeBoundingBox();
    if (!geometry.boundingBox) continue;
    box.copy(geometry.boundingBox);
    if (local) box.applyMatrix4(local);
    all.union(box);
  }
  if (all.isEmpty()) return null;
  return { minX: all.min.x, maxX: all.max.x, minY: all.min.y, maxY: all.max.y };
}

/** Scene units per screen pixel of an orthographic camera over a canvas `heightPx` tall; null for another camera. */
export function planPixelSize(camera: Camera, heightPx: number): number | null {
  const ortho = camera as Camera & { isOrthographicCamera?: boolean; top: number; bottom: number; zoom: number };
  if (!ortho.isOrthographicCamera || !(heightPx > 0) || !(ortho.zoom > 0)) return null;
  return (ortho.top - ortho.bottom) / ortho.zoom / heightPx;
}

/** The plate of a footprint, `margin` wider on every side, in the vehicle's frame. */
export function plateMatrix(out: Matrix4, footprint: Footprint, margin: number): Matrix4 {
  const width = footprint.maxX - footprint.minX + 2 * margin;
  const depth = footprint.maxY - footprint.minY + 2 * margin;
  return out.makeScale(width, depth, 1).setPosition((footprint.minX + footprint.maxX) / 2, (footprint.minY + footprint.maxY) / 2, OUTLINE_LIFT);
}

const plate = new Matrix4();
const placed = new Matrix4();

/** The plates of every vehicle shown in plan, drawn together. */
export class PlanOutlines {
  readonly mesh: InstancedMesh;
  private readonly material = new MeshBasicMaterial({ color: outlineColour(true), toneMapped: false });
  private used = 0;

  constructor(capacity = 64) {
    this.mesh = this.make(capacity);
  }

  setDark(dark: boolean): void {
    this.material.color.set(outlineColour(dark));
  }

  begin(): void {
    this.used = 0;
  }

  /** A vehicle standing at `matrix` whose body covers `footprint`, its rim `margin` wide. */
  add(matrix: Matrix4, footprint: Footprint, margin: number): void {
    if (this.used === this.mesh.instanceMatrix.count) this.grow();
    this.mesh.setMatrixAt(this.used, placed.multiplyMatrices(matrix, plateMatrix(plate, footprint, margin)));
    this.used += 1;
  }

  end(shown: boolean): void {
    const { mesh } = this;
    if (!shown || this.used === 0) {
      // Nothing to upload while hidden (the 3D view).
      mesh.visible = false;
      mesh.count = 0;
      return;
    }
    mesh.count = this.used;
    mesh.visible = true;
    mesh.instanceMatrix.needsUpdate = true;
    mesh.computeBoundingSphere();
  }

  dispose(): void {
    this.mesh.removeFromParent();
    this.mesh.dispose();
    this.mesh.geometry.dispose();
    this.material.dispose();
  }

  private make(capacity: number): InstancedMesh {
    const mesh = new InstancedMesh(new PlaneGeometry(1, 1), this.material, capacity);
    mesh.name = 'rolling-stock-outlines';
    mesh.count = 0;
    mesh.visible = false;
    return mesh;
  }

  private grow(): void {
    const old = this.mesh;
    const bigger = new InstancedMesh(old.geometry, this.material, old.instanceMatrix.count * 2);
    bigger.name = old.name;
    (bigger.instanceMatrix.array as Float32Array).set(old.instanceMatrix.array);
    old.parent?.add(bigger);
    old.removeFromParent();
    old.dispose();
    (this as { mesh: InstancedMesh }).mesh = bigger;
  }
}
