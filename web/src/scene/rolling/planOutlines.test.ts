import { BoxGeometry, Matrix4, OrthographicCamera, PerspectiveCamera, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { footprintOf, OUTLINE_LIFT, planPixelSize, plateMatrix } from './planOutlines';

describe('plan rims', () => {
  it('lie a margin wider than the body on every side, just over the rail top', () => {
    // A body of two parts, one moved and scaled by its own matrix.
    const footprint = footprintOf([
      { geometry: new BoxGeometry(1, 0.2, 0.1) },
      { geometry: new BoxGeometry(0.2, 0.2, 0.1), local: new Matrix4().makeTranslation(0.6, 0, 0).scale(new Vector3(2, 2, 2)) },
    ])!;
    expect(Object.values(footprint).map((v) => +v.toFixed(6))).toEqual([-0.5, 0.8, -0.2, 0.2]);
    const plate = plateMatrix(new Matrix4(), footprint, 0.05);
    // The unit plate's corners.
    const corner = (x: number, y: number) => new Vector3(x, y, 0).applyMatrix4(plate);
    expect(corner(-0.5, -0.5).toArray().map((v) => +v.toFixed(6))).toEqual([-0.55, -0.25, OUTLINE_LIFT]);
    expect(corner(0.5, 0.5).toArray().map((v) => +v.toFixed(6))).toEqual([0.85, 0.25, OUTLINE_LIFT]);
  });

  it('are as wide on screen at any zoom: the plan camera gives its size of a pixel', () => {
    const camera = new OrthographicCamera(-400, 400, 300, -300);
    camera.zoom = 30;
    expect(planPixelSize(camera, 600)).toBeCloseTo(1 / 30, 9);
    camera.zoom = 120;
    expect(planPixelSize(camera, 600)).toBeCloseTo(1 / 120, 9);
    expect(planPixelSize(new PerspectiveCamera(), 600)).toBeNull();
  });
});
