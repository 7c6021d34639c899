// A drawn sheet painted on a 2D canvas, for the preview: the same shapes the
// printed SVG holds, in device pixels. A sheet of a large plan has tens of
// thousands of them; as SVG elements each would be laid out, styled and hit
// tested by the page, on a canvas they are strokes and nothing more.

import { PRINT_COLORS, endsSquare, type DrawnSheet, type Shape } from '../../lib/print/sheet';

/** Texts smaller than this on screen (px) are left out of the preview: they would show as specks. */
export const LEGIBLE_PX = 1;

/** What the painting uses of a canvas's 2D context. */
export type Paint2D = Pick<
  CanvasRenderingContext2D,
  | 'save'
  | 'restore'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'closePath'
  | 'rect'
  | 'arc'
  | 'clip'
  | 'fill'
  | 'stroke'
  | 'fillRect'
  | 'strokeRect'
  | 'fillText'
  | 'measureText'
  | 'setLineDash'
  | 'translate'
  | 'rotate'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'lineCap'
  | 'lineJoin'
  | 'globalAlpha'
  | 'font'
  | 'textAlign'
  | 'textBaseline'
>;

type LineShape = Extract<Shape, { kind: 'line' }>;
type TextShape = Extract<Shape, { kind: 'text' }>;

const sameStyle = (a: LineShape, b: LineShape) =>
  a.stroke === b.stroke && a.width === b.width && a.dash === b.dash && a.opacity === b.opacity && endsSquare(a) === endsSquare(b);

const ALIGN = { start: 'left', middle: 'center', end: 'right' } as const;

/**
 * Paints `sheet` into a canvas of `width` × `height` device pixels, its
 * printed area centred and scaled to fit as the SVG's viewBox would be.
 */
export function paintSheet(ctx: Paint2D, sheet: DrawnSheet, width: number, height: number): void {
  const box = sheet.viewBox;
  const k = Math.min(width / box.width, height / box.height);
  const ox = (width - box.width * k) / 2 - box.x * k;
  const oy = (height - box.height * k) / 2 - box.y * k;
  const X = (x: number) => ox + x * k;
  const Y = (y: number) => oy + y * k;

  const strokeRun = (shapes: readonly Shape[], from: number): number => {
    const first = shapes[from] as LineShape;
    ctx.beginPath();
    let i = from;
    for (; i < shapes.length; i++) {
      const line = shapes[i];
      if (line.kind !== 'line' || !sameStyle(line, first)) break;
      const points = line.points;
      if (points.length === 0) continue;
      ctx.moveTo(X(points[0][0]), Y(points[0][1]));
      for (let j = 1; j < points.length; j++) ctx.lineTo(X(points[j][0]), Y(points[j][1]));
      if (line.closed) ctx.closePath();
    }
    ctx.strokeStyle = first.stroke;
    ctx.lineWidth = first.width * k;
    ctx.lineCap = endsSquare(first) ? 'butt' : 'round';
    ctx.lineJoin = 'round';
    ctx.setLineDash(first.dash ? first.dash.split(' ').map((part) => Number(part) * k) : []);
    ctx.globalAlpha = first.opacity ?? 1;
    ctx.stroke();
    ctx.globalAlpha = 1;
    return i;
  };

  const text = (shape: TextShape) => {
    const size = shape.size * k;
    if (size < LEGIBLE_PX) return;
    const font = (bold: boolean | undefined) => `${bold ? 700 : 400} ${size}px system-ui, sans-serif`;
    ctx.save();
    ctx.translate(X(shape.x), Y(shape.y));
    if (shape.angle) ctx.rotate((shape.angle * Math.PI) / 180);
    ctx.fillStyle = shape.fill;
    ctx.textBaseline = 'alphabetic';
    if (shape.spans) {
      // Runs side by side from where the whole text starts.
      const widths = shape.spans.map((span) => {
        ctx.font = font(span.bold);
        return ctx.measureText(span.text).width;
      });
      const total = widths.reduce((a, b) => a + b, 0);
      let x = shape.anchor === 'middle' ? -total / 2 : shape.anchor === 'end' ? -total : 0;
      ctx.textAlign = 'left';
      shape.spans.forEach((span, index) => {
        ctx.font = font(span.bold);
        ctx.fillText(span.text, x, 0);
        x += widths[index];
      });
    } else {
      ctx.font = font(shape.bold);
      ctx.textAlign = ALIGN[shape.anchor ?? 'start'];
      ctx.fillText(shape.text, 0, 0);
    }
    ctx.restore();
  };

  const paint = (shapes: readonly Shape[]) => {
    for (let i = 0; i < shapes.length; ) {
      const shape = shapes[i];
      if (shape.kind === 'line') {
        i = strokeRun(shapes, i);
        continue;
      }
      if (shape.kind === 'rect') {
        ctx.fillStyle = shape.fill;
        ctx.fillRect(X(shape.x), Y(shape.y), shape.width * k, shape.height * k);
      } else if (shape.kind === 'circle') {
        ctx.beginPath();
        ctx.arc(X(shape.cx), Y(shape.cy), shape.r * k, 0, 2 * Math.PI);
        if (shape.fill) {
          ctx.fillStyle = shape.fill;
          ctx.fill();
        }
        if (shape.stroke) {
          ctx.strokeStyle = shape.stroke;
          ctx.lineWidth = (shape.width ?? 1) * k;
          ctx.setLineDash([]);
          ctx.stroke();
        }
      } else {
        text(shape);
      }
      i++;
    }
  };

  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, width, height);
  const { frame } = sheet;
  ctx.save();
  ctx.beginPath();
  ctx.rect(X(frame.x), Y(frame.y), frame.width * k, frame.height * k);
  ctx.clip();
  paint(sheet.content);
  ctx.restore();
  ctx.strokeStyle = PRINT_COLORS.frame;
  ctx.lineWidth = 0.2 * k;
  ctx.setLineDash([]);
  ctx.strokeRect(X(frame.x), Y(frame.y), frame.width * k, frame.height * k);
  paint(sheet.footer);
}
