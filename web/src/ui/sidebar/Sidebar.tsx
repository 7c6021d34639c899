// The side bar: sections the user reorders (drag handle or keyboard), hides,
// folds and brings back; folded, one icon per section.

import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { setCreationMode, setSceneryTool } from '../../actions/edit';
import { openSectionFromMiniIcon } from '../../actions/sidebar';
import { useEditStore } from '../../stores/editStore';
import { keyCount, useProjectStore } from '../../stores/projectStore';
import type { SectionId, SidebarItem } from '../../stores/sidebarItems';
import {
  hideSection,
  moveSection,
  setDraggingSection,
  setSidebarCollapsed,
  showAllSections,
  toggleSection,
  useSidebarStore,
} from '../../stores/sidebarStore';
import { OverallStationDot } from '../header/StatusBar';
import { Icon } from '../kit/Icon';
import { TrackLibrary } from '../../library/TrackLibrary';
import { BaseboardPanel } from '../../tools/baseboard/BaseboardPanel';
import { TerrainPanel } from '../../tools/terrain/TerrainPanel';
import { LocomotiveList } from '../locomotives/LocomotiveList';
import { BlockList, SensorList, TrainList, TurnoutList } from './lists';
import { SCENERY_GROUPS, SCENERY_PRESETS } from './scenery';
import { SECTIONS } from './sections';
import { TravelsSection } from './TravelsSection';

export function Sidebar() {
  const collapsed = useSidebarStore((state) => state.collapsed);
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <aside className="fvu-sidebar" data-collapsed={collapsed || undefined} data-testid="sidebar">
      <SidebarHeader collapsed={collapsed} />
      {collapsed ? <MiniIcons scrollArea={() => scrollRef.current} /> : <Sections scrollRef={scrollRef} />}
    </aside>
  );
}

function SidebarHeader({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation();
  if (collapsed) {
    return (
      <div className="fvu-sidebar-header">
        <button type="button" className="fvu-icon-button" title={t('common.expand')} data-testid="sidebar-expand" onClick={() => setSidebarCollapsed(false)}>
          <Icon name="expand" size={18} />
        </button>
      </div>
    );
  }
  return (
    <div className="fvu-sidebar-header">
      <img className="fvu-logo" src="/logo-circle.png" alt="" width={28} height={28} />
      <span className="fvu-product">Ferrovanta</span>
      <OverallStationDot />
      <button type="button" className="fvu-icon-button" title={t('common.collapse')} data-testid="sidebar-collapse" onClick={() => setSidebarCollapsed(true)}>
        <Icon name="collapse" size={18} />
      </button>
    </div>
  );
}

function MiniIcons({ scrollArea }: { scrollArea: () => HTMLElement | null }) {
  const { t } = useTranslation();
  const items = useSidebarStore((state) => state.items);
  return (
    <nav className="fvu-mini-icons">
      {items.map(({ id }) => (
        <button
          key={id}
          type="button"
          className="fvu-icon-button fvu-mini-icon"
          data-category={SECTIONS[id].category}
          title={t(SECTIONS[id].title)}
          data-testid={`mini-${id}`}
          onClick={() => openSectionFromMiniIcon(id, scrollArea)}
        >
          <Icon name={SECTIONS[id].icon} size={18} />
        </button>
      ))}
    </nav>
  );
}

function Sections({ scrollRef }: { scrollRef: React.RefObject<HTMLDivElement | null> }) {
  const { t } = useTranslation();
  const items = useSidebarStore((state) => state.items);
  const draggingId = useSidebarStore((state) => state.draggingId);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragStart = (event: DragStartEvent) => setDraggingSection(event.active.id as SectionId);
  const onDragEnd = (event: DragEndEvent) => {
    setDraggingSection(null);
    if (event.over && event.over.id !== event.active.id) moveSection(event.active.id as SectionId, event.over.id as SectionId);
  };
  const dragged = items.find((item) => item.id === draggingId);
  return (
    <>
      <div className="fvu-sidebar-scroll" ref={scrollRef} data-testid="sidebar-scroll">
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragStart={onDragStart} onDragEnd={onDragEnd} onDragCancel={() => setDraggingSection(null)}>
          <SortableContext items={items.map((item) => item.id)} strategy={verticalListSortingStrategy}>
            {items.map((item) => (
              <SortableSection key={item.id} item={item} />
            ))}
          </SortableContext>
          <DragOverlay>{dragged ? <SectionHeader item={dragged} overlay /> : null}</DragOverlay>
        </DndContext>
      </div>
      {items.length < Object.keys(SECTIONS).length ? (
        <div className="fvu-sidebar-footer">
          <button type="button" className="fvu-button" data-testid="sidebar-show-all" onClick={showAllSections}>
            {t('common.show_all')}
          </button>
        </div>
      ) : null}
    </>
  );
}

interface HandleProps {
  setRef?: (element: HTMLElement | null) => void;
  attributes?: Record<string, unknown>;
  listeners?: Record<string, unknown>;
}

function SortableSection({ item }: { item: SidebarItem }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: item.id });
  const style = {
    transform: transform ? `translate3d(${Math.round(transform.x)}px, ${Math.round(transform.y)}px, 0)` : undefined,
    transition,
    opacity: isDragging ? 0.4 : undefined,
  };
  const info = SECTIONS[item.id];
  const content = sectionContent(item.id);
  return (
    <section
      ref={setNodeRef}
      style={style}
      className="fvu-section"
      data-section={item.id}
      data-category={info.category}
      data-expanded={item.isExpanded}
      data-assist={info.assist}
    >
      <SectionHeader
        item={item}
        handle={{ setRef: setActivatorNodeRef, attributes: attributes as unknown as Record<string, unknown>, listeners: listeners as Record<string, unknown> | undefined }}
      />
      {item.isExpanded && content !== null ? <div className="fvu-section-body">{content}</div> : null}
    </section>
  );
}

function SectionHeader({ item, handle, overlay = false }: { item: SidebarItem; handle?: HandleProps; overlay?: boolean }) {
  const { t } = useTranslation();
  const appMode = useEditStore((state) => state.appMode);
  const info = SECTIONS[item.id];
  // The drag overlay's copy is a picture: no test ids or assistant markers twice.
  const tid = (name: string) => (overlay ? undefined : name);
  const stop = (action: () => void) => (event: React.MouseEvent) => {
    event.stopPropagation();
    action();
  };
  return (
    <div className="fvu-section-header" data-overlay={overlay || undefined} onClick={overlay ? undefined : () => toggleSection(item.id)}>
      <button
        type="button"
        ref={handle?.setRef}
        className="fvu-icon-button fvu-drag-handle"
        title={t('common.drag_to_reorder')}
        data-testid={tid(`section-handle-${item.id}`)}
        onClick={(event) => event.stopPropagation()}
        {...handle?.attributes}
        {...handle?.listeners}
      >
        <Icon name="grip" />
      </button>
      <span className="fvu-section-icon">
        <Icon name={info.icon} size={16} />
      </span>
      <span className="fvu-section-title">{t(info.title)}</span>
      <span className="fvu-section-actions">
        <button type="button" className="fvu-icon-button fvu-hide-button" title={t('common.hide_category')} data-testid={tid(`section-hide-${item.id}`)} onClick={stop(() => hideSection(item.id))}>
          <Icon name="hide" />
        </button>
        {info.add && appMode === info.add.mode ? (
          <button
            type="button"
            className="fvu-icon-button"
            title={t('common.add')}
            data-assist={overlay ? undefined : info.add.assist}
            data-testid={tid(`section-add-${item.id}`)}
            onClick={stop(() => void setCreationMode(info.add!.creation))}
          >
            <Icon name="add" />
          </button>
        ) : null}
        <button
          type="button"
          className="fvu-icon-button"
          title={t(item.isExpanded ? 'common.collapse' : 'common.expand')}
          onClick={stop(() => toggleSection(item.id))}
        >
          <Icon name={item.isExpanded ? 'chevronDown' : 'chevronRight'} />
        </button>
      </span>
    </div>
  );
}

function sectionContent(id: SectionId): ReactNode {
  switch (id) {
    case 'trains':
      return <TrainList />;
    case 'switches':
      return <TurnoutList />;
    case 'blocks':
      return <BlockList />;
    case 'sensors':
      return <SensorList />;
    case 'scenery':
      return <ScenerySection />;
    case 'locomotives':
      return <LocomotiveList />;
    case 'library':
      return <TrackLibrary />;
    case 'travelRequests':
      return <TravelsSection />;
    case 'baseboard':
      return <BaseboardPanel />;
    default:
      return null;
  }
}

function ScenerySection() {
  const { t } = useTranslation();
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const tool = useEditStore((state) => state.sceneryTool);
  const count = useProjectStore((state) => (state.scenery.objects?.entities ? keyCount(state.scenery.objects.entities) : 0));
  return (
    <div className="fvu-scenery" data-assist="scenery-tiles">
      {!isEdit ? <div className="fvu-list-help">{t('scenery.library.edit_mode_only')}</div> : null}
      <TerrainPanel />
      {SCENERY_GROUPS.map((group) => (
        <div key={group} className="fvu-scenery-group" data-assist={group === 'roads' ? 'road-tiles' : undefined}>
          <div className="fvu-subheading">{t(`scenery.group.${group}`)}</div>
          <div className="fvu-tiles">
            {SCENERY_PRESETS.filter((preset) => preset.group === group).map((preset) => (
              <button
                key={preset.id}
                type="button"
                className="fvu-tile"
                disabled={!isEdit}
                data-active={tool === preset.id || undefined}
                title={t(`scenery.tool_hint.${preset.tool}`)}
                onClick={() => void setSceneryTool(tool === preset.id ? null : preset.id)}
              >
                <Icon name={group} size={18} />
                <span>{t(`scenery.preset.${preset.id}`)}</span>
              </button>
            ))}
          </div>
        </div>
      ))}
      <div className="fvu-card-meta">{t('scenery.library.count', { count })}</div>
    </div>
  );
}
