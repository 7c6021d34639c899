import { BoxGeometry, Color, Matrix4, MeshStandardMaterial } from 'three';
import { describe, expect, it } from 'vitest';
import { COLORS, INTENSITY_HOVERED, INTENSITY_SELECTED, OPACITY_FADED } from '../units';
import { VehicleBatches, type BatchPart } from './batches';
import { GHOST_LOOKS, PREVIEW_LOOK, vehicleLook } from './looks';
import { GHOST_OPACITY } from './stock';

// The simple bodies' own material, and a body of two parts (the second placed in the vehicle).
const plain = new MeshStandardMaterial({ vertexColors: true, roughness: 0.6, metalness: 0.1 });
const box = new BoxGeometry(1, 1, 1);
const local = new Matrix4().makeTranslation(0.5, 0, 0.2);
const body = (): BatchPart[] => [
  { geometry: box, material: plain },
  { geometry: box, material: plain, local },
];

/** The light a material gives off: its glow colour times its intensity. */
const glowOf = (emissive: Color, intensity: number) => emissive.clone().multiplyScalar(intensity).toArray().map((v) => Number(v.toFixed(6)));

/** How a body drawn on its own was dressed, vehicle by vehicle: opacity and glow. */
function alone(kind: 'locomotive' | 'wagon', ghost: boolean, faded: boolean, selected: boolean, hovered: boolean) {
  const opacity = ghost ? GHOST_OPACITY[kind] : faded ? OPACITY_FADED : 1;
  const emissive = new Color(selected ? COLORS.SELECTION : hovered ? COLORS.HIGHLIGHT : 0x000000);
  return { opacity, depthWrite: opacity === 1, glow: glowOf(emissive, selected ? INTENSITY_SELECTED : hovered ? INTENSITY_HOVERED : 0) };
}

describe('vehicles in their looks', () => {
  it('draw each vehicle where and as its own body drew it', () => {
    const kinds = ['locomotive', 'wagon'] as const;
    const states: [boolean, boolean, boolean, boolean][] = [];
    // Ghost, faded, selected, hovered: a ghost is never faded nor marked, a selected vehicle not hovered.
    for (const faded of [false, true]) for (const [selected, hovered] of [[false, false], [true, false], [false, true]]) states.push([false, faded, selected, hovered]);
    states.push([true, false, false, false]);
    const batches = new VehicleBatches();
    const vehicles = kinds.flatMap((kind) => states.map((state, i) => ({ key: `${kind}.${i}`, kind, state, matrix: new Matrix4().makeRotationZ(i).setPosition(i, kind.length, 0) })));
    batches.begin();
    for (const { key, kind, state, matrix } of vehicles) batches.add('body', body, key, matrix, vehicleLook(kind, ...state));
    batches.end();
    const instance = new Matrix4();
    for (const { key, kind, state, matrix } of vehicles) {
      const drawing = batches.meshes.filter((mesh) => mesh.userData.vehicleKeys.includes(key));
      expect(drawing, key).toHaveLength(2);
      drawing.forEach((mesh, part) => {
        mesh.getMatrixAt(mesh.userData.vehicleKeys.indexOf(key), instance);
        const expected = part === 0 ? matrix : matrix.clone().multiply(local);
        instance.elements.forEach((value, i) => expect(value, `${key} part ${part}`).toBeCloseTo(expected.elements[i], 6));
        const material = mesh.material as MeshStandardMaterial;
        const drawn = { opacity: material.opacity, depthWrite: material.depthWrite, glow: glowOf(material.emissive, material.emissiveIntensity) };
        expect(drawn, `${key}: ${state}`).toEqual(alone(kind, ...state));
        // See-through only where the body is; as it stands, the batch wears the body's own material.
        expect(material.transparent, key).toBe(drawn.opacity < 1);
        if (!state.some(Boolean)) expect(material, key).toBe(plain);
      });
    }
  });

  it('show a preview solid and glowing as under the pointer, over the ghost that stands where it stands', () => {
    expect([PREVIEW_LOOK.opacity, PREVIEW_LOOK.emissive.getHex(), PREVIEW_LOOK.intensity, PREVIEW_LOOK.behind]).toEqual([1, new Color(COLORS.HIGHLIGHT).getHex(), INTENSITY_HOVERED, false]);
    expect(Object.values(GHOST_LOOKS).map((look) => look.behind)).toEqual([true, true]);
  });
});
