import { BoxGeometry, Group, Mesh, MeshBasicMaterial, Raycaster, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { setPickable } from './GizmoTool';

// A handle as the gizmo has them: an unseen mesh that pointers still hit, under a group.
function gizmo(): { root: Group; handle: Mesh; other: Mesh } {
  const root = new Group();
  const arm = new Group();
  const handle = new Mesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial());
  handle.visible = false;
  const other = new Mesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial());
  other.layers.set(3);
  arm.add(handle, other);
  root.add(arm);
  return { root, handle, other };
}

const hits = (root: Group) => new Raycaster(new Vector3(0.2, 0.1, 5), new Vector3(0, 0, -1)).intersectObject(root, true).length;

describe('a hidden gizmo', () => {
  it('is hit by no pointer, and once shown again is hit as before, each part on its own layers', () => {
    const { root, handle, other } = gizmo();
    expect(hits(root)).toBe(1);
    setPickable(root, false);
    setPickable(root, false);
    expect(hits(root)).toBe(0);
    setPickable(root, true);
    expect(hits(root)).toBe(1);
    expect(handle.layers.mask).toBe(1);
    expect(other.layers.mask).toBe(1 << 3);
    expect(root.layers.mask).toBe(1);
  });
});
