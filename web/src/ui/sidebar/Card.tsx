// One item of a side-bar list: selects on click (unless something is being
// created), hovers, and acts from the keyboard like a button.

import { type KeyboardEvent, type ReactNode } from 'react';
import { setSelection } from '../../actions/edit';
import { selectCreationMode, useEditStore, type EditState, type Selection, type SelectionKind } from '../../stores/editStore';
import { sharedEditFlag } from '../../stores/sharedEdit';

/**
 * Whether one item is the one `pick` names, for thousands of cards at once:
 * one listener on the store tells only the cards of the item before and the
 * item after a change (a selector per card would run them all at every
 * change of the store, a pointer move's hover among them).
 */
export function itemFlag(pick: (state: EditState) => Selection | null): (type: SelectionKind, id: number) => boolean {
  const flag = sharedEditFlag((state) => {
    const s = pick(state);
    return s ? `${s.type}:${String(s.id)}` : null;
  });
  return (type, id) => flag(`${type}:${String(id)}`);
}

export const useIsHovered = itemFlag((state) => state.hoveredSelection);

export const useIsSelected = itemFlag((state) => state.selection);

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
