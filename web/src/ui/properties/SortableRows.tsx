// A list whose rows the user reorders by their grip (pointer or keyboard), as
// the side bar's sections are: the locomotive's functions, a train's vehicles.

import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { useMemo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '../kit/Icon';

export function SortableRows({ ids, onMove, disabled, children }: { ids: string[]; onMove: (from: number, to: number) => void; disabled?: boolean; children: ReactNode }) {
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = (event: DragEndEvent) => {
    if (!event.over || event.over.id === event.active.id) return;
    onMove(ids.indexOf(String(event.active.id)), ids.indexOf(String(event.over.id)));
  };
  if (disabled) return <>{children}</>;
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        {children}
      </SortableContext>
    </DndContext>
  );
}

/** One row of a `SortableRows` list; without `sortable` a plain row. */
export function SortableRow({ id, sortable, testId, invalid, children }: { id: string; sortable: boolean; testId?: string; invalid?: boolean; children: ReactNode }) {
  if (!sortable) {
    return (
      <div className="fvu-edit-row" data-testid={testId} data-invalid={invalid || undefined}>
        {children}
      </div>
    );
  }
  return <DraggableRow id={id} testId={testId} invalid={invalid}>{children}</DraggableRow>;
}

function DraggableRow({ id, testId, invalid, children }: { id: string; testId?: string; invalid?: boolean; children: ReactNode }) {
  const { t } = useTranslation();
  // Every row draws again at each step of a drag: the title is looked up once.
  const title = useMemo(() => t('common.drag_to_reorder'), [t]);
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id });
  const style = {
    transform: transform ? `translate3d(0, ${Math.round(transform.y)}px, 0)` : undefined,
    transition,
    opacity: isDragging ? 0.5 : undefined,
  };
  return (
    <div ref={setNodeRef} style={style} className="fvu-edit-row" data-testid={testId} data-invalid={invalid || undefined}>
      <button type="button" ref={setActivatorNodeRef} className="fvu-edit-grip" title={title} data-testid={testId ? `${testId}-grip` : undefined} {...attributes} {...listeners}>
        <Icon name="grip" />
      </button>
      {children}
    </div>
  );
}
