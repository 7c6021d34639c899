// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useEditStore, type Selection } from '../../stores/editStore';
import { useIsHovered, useIsSelected } from './Card';

const renders: number[] = [];
function Item({ id }: { id: number }) {
  renders.push(id);
  const hovered = useIsHovered('track', id);
  const selected = useIsSelected('track', id);
  return <div data-testid={`item-${id}`} data-hovered={hovered || undefined} data-selected={selected || undefined} />;
}
const flags = (id: number) => {
  const el = screen.getByTestId(`item-${id}`);
  return [el.hasAttribute('data-hovered'), el.hasAttribute('data-selected')];
};

afterEach(() => {
  cleanup();
  act(() => useEditStore.setState({ hoveredSelection: null, selection: null }));
});

describe('item hover and selection flags', () => {
  it('follow the store, and a change redraws only the items it concerns', () => {
    act(() => useEditStore.setState({ hoveredSelection: { type: 'track', id: 2 } as Selection }));
    render(
      <>
        {[1, 2, 3, 4].map((id) => (
          <Item key={id} id={id} />
        ))}
      </>,
    );
    expect([1, 2, 3, 4].map(flags)).toEqual([[false, false], [true, false], [false, false], [false, false]]);
    const steps: [Partial<{ hoveredSelection: Selection | null; selection: Selection | null }>, number[], boolean[][]][] = [
      [{ hoveredSelection: { type: 'track', id: 3 } as Selection }, [2, 3], [[false, false], [false, false], [true, false], [false, false]]],
      // Another kind with the same id is not this item.
      [{ hoveredSelection: { type: 'sensor', id: 3 } as Selection }, [3], [[false, false], [false, false], [false, false], [false, false]]],
      [{ selection: { type: 'track', id: 1 } as Selection }, [1], [[false, true], [false, false], [false, false], [false, false]]],
      // A change of something else redraws nothing.
      [{ hoveredSelection: { type: 'sensor', id: 3 } as Selection }, [], [[false, true], [false, false], [false, false], [false, false]]],
      [{ selection: null, hoveredSelection: { type: 'track', id: 4 } as Selection }, [1, 4], [[false, false], [false, false], [false, false], [true, false]]],
    ];
    for (const [change, redrawn, expected] of steps) {
      renders.length = 0;
      act(() => useEditStore.setState(change));
      expect([...renders].sort()).toEqual(redrawn);
      expect([1, 2, 3, 4].map(flags)).toEqual(expected);
    }
  });
});
