// A drawn sheet as SVG in paper millimetres, as it is printed.

import { memo, useId, type JSX } from 'react';
import type { DrawnSheet, Shape } from '../../lib/print/sheet';
import { PRINT_COLORS, endsSquare } from '../../lib/print/sheet';

const n = (value: number) => Math.round(value * 1000) / 1000;

function ShapeSvg({ shape }: { shape: Shape }) {
  switch (shape.kind) {
    case 'line': {
      const points = shape.points.map(([x, y]) => `${n(x)},${n(y)}`).join(' ');
      const style = {
        fill: 'none',
        stroke: shape.stroke,
        strokeWidth: shape.width,
        strokeDasharray: shape.dash,
        strokeOpacity: shape.opacity,
        strokeLinejoin: 'round' as const,
        strokeLinecap: endsSquare(shape) ? ('butt' as const) : ('round' as const),
      };
      return shape.closed ? <polygon points={points} {...style} /> : <polyline points={points} {...style} />;
    }
    case 'rect':
      return <rect x={n(shape.x)} y={n(shape.y)} width={n(shape.width)} height={n(shape.height)} fill={shape.fill} />;
    case 'circle':
      return <circle cx={n(shape.cx)} cy={n(shape.cy)} r={n(shape.r)} fill={shape.fill ?? 'none'} stroke={shape.stroke} strokeWidth={shape.width} />;
    case 'text':
      return (
        <text
          x={n(shape.x)}
          y={n(shape.y)}
          fontSize={shape.size}
          fill={shape.fill}
          fontWeight={shape.bold ? 700 : 400}
          textAnchor={shape.anchor ?? 'start'}
          transform={shape.angle ? `rotate(${n(shape.angle)} ${n(shape.x)} ${n(shape.y)})` : undefined}
          xmlSpace="preserve"
        >
          {shape.spans
            ? shape.spans.map((span, index) => (
                <tspan key={index} fontWeight={span.bold ? 700 : 400}>
                  {span.text}
                </tspan>
              ))
            : shape.text}
        </text>
      );
  }
}

type LineShape = Extract<Shape, { kind: 'line' }>;
const styleOf = (line: LineShape) => `${line.stroke}|${line.width}|${line.dash ?? ''}|${line.opacity ?? ''}|${line.layer === 'footer' ? 'f' : ''}`;

/** Runs of lines of one style drawn as one path: a large plan has tens of thousands of them. */
function ShapesSvg({ shapes }: { shapes: readonly Shape[] }) {
  const out: JSX.Element[] = [];
  for (let i = 0; i < shapes.length; ) {
    const shape = shapes[i];
    if (shape.kind !== 'line') {
      out.push(<ShapeSvg key={i} shape={shape} />);
      i++;
      continue;
    }
    const style = styleOf(shape);
    let d = '';
    let j = i;
    for (; j < shapes.length; j++) {
      const line = shapes[j];
      if (line.kind !== 'line' || styleOf(line) !== style) break;
      d += line.points.map(([x, y], k) => `${k === 0 ? 'M' : 'L'}${n(x)} ${n(y)}`).join('') + (line.closed ? 'Z' : '');
    }
    if (j === i + 1) out.push(<ShapeSvg key={i} shape={shape} />);
    else
      out.push(
        <path
          key={i}
          d={d}
          fill="none"
          stroke={shape.stroke}
          strokeWidth={shape.width}
          strokeDasharray={shape.dash}
          strokeOpacity={shape.opacity}
          strokeLinejoin="round"
          strokeLinecap={endsSquare(shape) ? 'butt' : 'round'}
        />,
      );
    i = j;
  }
  return <>{out}</>;
}

export const SheetSvg = memo(function SheetSvg({ sheet, label, print }: { sheet: DrawnSheet; label: string; print?: boolean }) {
  const clip = useId();
  const { viewBox: box, frame } = sheet;
  return (
    <svg
      className="fvu-print-svg"
      viewBox={`${n(box.x)} ${n(box.y)} ${n(box.width)} ${n(box.height)}`}
      width={print ? `${n(box.width)}mm` : undefined}
      height={print ? `${n(box.height)}mm` : undefined}
      fontFamily="system-ui, sans-serif"
      data-sheet={label}
    >
      <rect x={n(box.x - 0.5)} y={n(box.y - 0.5)} width={n(box.width + 1)} height={n(box.height + 1)} fill="#fff" />
      <defs>
        <clipPath id={clip}>
          <rect x={n(frame.x)} y={n(frame.y)} width={n(frame.width)} height={n(frame.height)} />
        </clipPath>
      </defs>
      <g clipPath={`url(#${clip})`}>
        <ShapesSvg shapes={sheet.content} />
      </g>
      <rect x={n(frame.x)} y={n(frame.y)} width={n(frame.width)} height={n(frame.height)} fill="none" stroke={PRINT_COLORS.frame} strokeWidth={0.2} />
      {sheet.footer.map((shape, index) => (
        <ShapeSvg key={index} shape={shape} />
      ))}
    </svg>
  );
});
