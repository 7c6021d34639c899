// The properties panel over the right edge of the main column: the header of
// what is selected or being created; each editor fills the body when its
// screen exists.

import { useTranslation } from 'react-i18next';
import { clearSelection } from '../actions/edit';
import { panelRouteMemo } from '../lib/panelRoute';
import { useEditStore } from '../stores/editStore';
import { projectStore, useProjectStore } from '../stores/projectStore';
import { Icon, type IconName } from './kit/Icon';
import { ProjectSettings } from './settings/ProjectSettings';
import { BlockEditor } from './properties/BlockEditor';
import { SensorEditor } from './properties/SensorEditor';
import { TrackEditor } from './properties/TrackEditor';
import { TracksSelection } from './properties/TracksSelection';
import { LocomotiveEditor } from './properties/LocomotiveEditor';
import { TrainEditor } from './properties/TrainEditor';
import { LevelEditor } from './properties/LevelEditor';
import { TravelEditor } from './properties/TravelEditor';
import { StructurePanel } from './properties/StructurePanel';
import { SceneryProperties, ScenerySelectionProperties } from './properties/SceneryProperties';

const EDITOR_ICONS: Record<string, IconName> = {
  locomotive: 'locomotive',
  train: 'train',
  track: 'turnout',
  tracks: 'turnout',
  sensor: 'sensor',
  block: 'block',
  travel: 'travel',
  scenery: 'scenery',
  structures: 'scenery',
  level: 'baseboard',
  project: 'info',
};

const routeOf = panelRouteMemo();

export function PropertiesPanel() {
  const { t } = useTranslation();
  // As text, from either store: a change of either re-renders the panel (and
  // the open editor) only when the header changes, not at every draft edit.
  useEditStore((edit) => routeOf(edit, projectStore.store.getState(), t).text);
  useProjectStore((mirror) => routeOf(useEditStore.getState(), mirror, t).text);
  const { route } = routeOf(useEditStore.getState(), projectStore.store.getState(), t);
  if (!route) return null;
  return (
    <aside className="fvu-panel" data-category={route.category} data-editor={route.editor} data-testid="properties-panel">
      <PanelHeader category={route.category} icon={EDITOR_ICONS[route.editor] ?? 'info'} title={route.title} subtitle={route.subtitle} />
      <div className="fvu-panel-body">
        {route.editor === 'project' ? <ProjectSettings /> : null}
        {route.editor === 'track' && route.id !== null ? <TrackEditor key={route.id} trackId={route.id} /> : null}
        {route.editor === 'tracks' ? <TracksSelection /> : null}
        {route.editor === 'block' ? <BlockEditor key={route.id ?? 'new'} blockId={route.id} /> : null}
        {route.editor === 'sensor' ? <SensorEditor key={route.id ?? 'new'} sensorId={route.id} /> : null}
        {route.editor === 'locomotive' ? <LocomotiveEditor id={route.id} /> : null}
        {route.editor === 'train' && route.id !== null ? <TrainEditor key={route.id} id={route.id} /> : null}
        {route.editor === 'travel' ? <TravelEditor /> : null}
        {route.editor === 'level' && route.id !== null ? <LevelEditor id={route.id} /> : null}
        {route.editor === 'structures' ? <StructurePanel /> : null}
        {route.editor === 'scenery' && route.id !== null ? <SceneryProperties key={route.id} id={route.id} /> : null}
        {route.editor === 'scenery' && route.id === null ? <ScenerySelectionProperties /> : null}
      </div>
    </aside>
  );
}

export function PanelHeader({ category, icon, title, subtitle }: { category: string; icon: IconName; title: string; subtitle: string }) {
  const { t } = useTranslation();
  return (
    <div className="fvu-panel-header" data-category={category}>
      <div className="fvu-panel-header-icon">
        <Icon name={icon} size={18} />
      </div>
      <div className="fvu-panel-header-text">
        <div className="fvu-panel-title">{title}</div>
        <div className="fvu-panel-subtitle">{subtitle}</div>
      </div>
      <button type="button" className="fvu-icon-button" title={t('common.close')} onClick={() => void clearSelection()}>
        <Icon name="close" />
      </button>
    </div>
  );
}
