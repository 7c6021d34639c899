// The view as a PNG for the feedback report: rendered once, then scaled down
// so that the report stays small whatever the screen.

export const CAPTURE_MAX_WIDTH = 1600;

/** The capture's size: the canvas's, narrowed to 1600 pixels with its proportions kept. */
export function captureSize(width: number, height: number): { width: number; height: number } {
  if (!(width > CAPTURE_MAX_WIDTH)) return { width, height };
  return { width: CAPTURE_MAX_WIDTH, height: Math.max(1, Math.round((height * CAPTURE_MAX_WIDTH) / width)) };
}

export interface Renderable {
  render: () => void;
  canvas: HTMLCanvasElement;
}

/** A PNG data URL of the view, or null (logged) when it cannot be captured. */
export function captureView(view: Renderable): string | null {
  try {
    // Without preserveDrawingBuffer the canvas is only readable right after a render.
    view.render();
    const source = view.canvas;
    const size = captureSize(source.width, source.height);
    if (size.width === source.width) return source.toDataURL('image/png');
    const scaled = document.createElement('canvas');
    scaled.width = size.width;
    scaled.height = size.height;
    const context = scaled.getContext('2d');
    if (!context) throw new Error('no 2D context');
    context.drawImage(source, 0, 0, size.width, size.height);
    return scaled.toDataURL('image/png');
  } catch (error) {
    console.error('Failed to capture the 3D view:', error);
    return null;
  }
}
