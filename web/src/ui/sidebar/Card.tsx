// One item of a side-bar list: selects on click (unless something is being
// created), hovers, and acts from the keyboard like a button.

import type { KeyboardEvent, ReactNode } from 'react';
import { setSelection } from '../../actions/edit';
import { selectCreationMode, useEditStore, type Selection, type SelectionKind } from '../../stores/editStore';

export function useIsHovered(type: SelectionKind, id: number): boolean {
  return useEditStore((state) => state.hoveredSelection?.type === type && state.hoveredSelection.id === id);
}

export function useIsSelected(type: SelectionKind, id: number): boolean {
  return useEditStore((state) => state.selection?.type === type && state.selection.id === id);
}

export function Card({
  type,
  id,
  selected,
  state,
  className = '',
  children,
  testId,
  title,
}: {
  type: SelectionKind;
  id: number;
  selected: boolean;
  state?: string;
  className?: string;
  children: ReactNode;
  testId?: string;
  title?: string;
}) {
  const hovered = useIsHovered(type, id);
  const select = () => {
    if (selectCreationMode(useEditStore.getState()) !== null) return;
    void setSelection({ type, id } as Selection);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      select();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      className={`fvu-card ${className}`}
      data-selected={selected || undefined}
      data-hovered={hovered || undefined}
      data-state={state}
      data-testid={testId}
      title={title}
      onClick={select}
      onKeyDown={onKeyDown}
      onPointerEnter={() => useEditStore.setState({ hoveredSelection: { type, id } as Selection })}
      onPointerLeave={() => {
        const current = useEditStore.getState().hoveredSelection;
        if (current?.type === type && current.id === id) useEditStore.setState({ hoveredSelection: null });
      }}
    >
      {children}
    </div>
  );
}
