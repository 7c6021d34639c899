// The header over the layout view: the interaction and target switches, the
// emergency stop and the theme on the left; 2D/3D, fit and the display menu on
// the right.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { ExecutionMode, InteractionMode } from '../../bridge/types';
import { editActions, setCreationMode, setSceneryShown } from '../../actions/edit';
import { fileActions } from '../../actions/projectFiles';
import { openFeedback } from '../../actions/program';
import { printActions } from '../../actions/printing';
import { useEmergencyStopShown, viewActions } from '../../actions/view';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { LABEL_FLAGS, labelFlagCount, useViewStore, type LabelFlag, type ViewOptions } from '../../stores/viewStore';
import { InfoTip } from '../kit/controls';
import { Icon, type IconName } from '../kit/Icon';
import { useMenuPlacement } from '../kit/menuPlacement';
import { setTheme } from '../theme';
import { VoiceButton } from '../voice/VoicePanel';

const MODES: { mode: InteractionMode; label: string }[] = [
  { mode: 'Edit', label: 'common.edit' },
  { mode: 'Manual', label: 'overview.manual' },
  { mode: 'Auto', label: 'overview.auto' },
];

const TARGETS: { mode: ExecutionMode; label: string }[] = [
  { mode: 'Simulation', label: 'overview.simu' },
  { mode: 'Normal', label: 'overview.real' },
];

function Switch<T extends string>({
  title,
  options,
  value,
  onChoose,
  testPrefix,
  assist,
}: {
  title?: string;
  options: { mode: T; label: string }[];
  value: T;
  onChoose: (mode: T) => void;
  testPrefix: string;
  /** The prefix of the assistant's markers on the buttons. */
  assist?: 'mode' | 'exec';
}) {
  const { t } = useTranslation();
  return (
    <div className="fvu-header-switch" role="group" title={title ? t(title) : undefined}>
      {options.map(({ mode, label }) => (
        <button
          key={mode}
          type="button"
          className="fvu-header-switch-button"
          aria-pressed={mode === value}
          data-testid={`${testPrefix}-${mode.toLowerCase()}`}
          data-assist={assist ? `${assist}-${mode === 'Simulation' ? 'simu' : mode === 'Normal' ? 'real' : mode.toLowerCase()}` : undefined}
          onClick={() => onChoose(mode)}
        >
          {t(label)}
        </button>
      ))}
    </div>
  );
}

export function ViewHeader() {
  const { t } = useTranslation();
  const appMode = useEditStore((state) => state.appMode);
  const execMode = useEditStore((state) => state.execMode);
  const dark = useViewStore((state) => state.dark);
  const is3D = useViewStore((state) => state.is3D);
  const stopShown = useEmergencyStopShown((state) => state.shown);
  return (
    <header className="fvu-app-header fvu-view-header" data-testid="view-header">
      <div className="fvu-header-group">
        <Switch title="overview.control_authority" options={MODES} value={appMode} testPrefix="mode" assist="mode" onChoose={(mode) => void editActions.setInteractionMode.perform(mode)} />
        <Switch title="overview.target_system" options={TARGETS} value={execMode} testPrefix="exec" assist="exec" onChoose={(mode) => void editActions.setExecutionMode.perform(mode)} />
        <VoiceButton />
        <button
          type="button"
          className="fvu-button fvu-button--danger fvu-emergency-stop"
          data-testid="emergency-stop"
          data-assist="emergency-stop"
          data-done={stopShown || undefined}
          onClick={() => void viewActions.emergencyStop.perform()}
        >
          <Icon name={stopShown ? 'check' : 'warning'} size={16} />
          {t('safety.emergency_stop')}
        </button>
        <ProjectButtons />
        <button
          type="button"
          className="fvu-icon-button fvu-header-icon"
          title={t(dark ? 'common.light_mode' : 'common.dark_mode')}
          data-testid="theme-toggle"
          onClick={() => setTheme(dark ? 'light' : 'dark')}
        >
          <Icon name={dark ? 'sun' : 'moon'} size={16} />
        </button>
      </div>
      <div className="fvu-header-group">
        <Switch
          options={[
            { mode: '2d', label: '2D' },
            { mode: '3d', label: '3D' },
          ]}
          value={is3D ? '3d' : '2d'}
          testPrefix="view"
          onChoose={(kind) => viewActions.chooseView3D.perform(kind === '3d')}
        />
        <button type="button" className="fvu-icon-button fvu-header-icon" title={t('overview.fit_tt')} data-testid="fit-view" onClick={() => viewActions.fitView.perform()}>
          <Icon name="fit" size={16} />
        </button>
        <DisplayMenu />
        <button type="button" className="fvu-icon-button fvu-header-icon" title={t('feedback.title')} aria-label={t('feedback.title')} data-testid="feedback-button" onClick={openFeedback}>
          <Icon name="message" size={16} />
        </button>
      </div>
    </header>
  );
}

function ProjectButtons() {
  const { t } = useTranslation();
  const button = (icon: IconName, title: string, testId: string, onClick: () => void) => (
    <button type="button" className="fvu-icon-button fvu-header-icon" title={t(title)} aria-label={t(title)} data-testid={testId} data-assist={testId === 'project-settings' ? 'project-settings' : undefined} onClick={onClick}>
      <Icon name={icon} size={16} />
    </button>
  );
  return (
    <div className="fvu-header-buttons" role="group">
      {button('newFile', 'overview.new_project_tt', 'project-new', () => void fileActions.newProject.perform())}
      {button('open', 'overview.open_project_tt', 'project-open', () => void fileActions.openProject.perform())}
      {button('save', 'overview.save_project_tt', 'project-save', () => void fileActions.saveProject.perform())}
      {button('settings', 'overview.project_settings_tt', 'project-settings', () => void setCreationMode('project'))}
      {button('list', 'overview.bill_of_materials_tt', 'project-bill-of-materials', () => printActions.billOfMaterials.perform())}
      {button('printer', 'overview.print_layout_tt', 'project-print-layout', () => printActions.printLayout.perform())}
    </div>
  );
}

function MenuItem({ checked, disabled, onToggle, testId, children }: { checked: boolean; disabled?: boolean; onToggle: () => void; testId: string; children: ReactNode }) {
  // A button: click, Space and Enter all toggle it.
  return (
    <button type="button" role="menuitemcheckbox" aria-checked={checked} disabled={disabled} className="fvu-menu-item" data-testid={testId} onClick={onToggle}>
      <span className="fvu-menu-check">{checked ? <Icon name="check" size={12} /> : null}</span>
      {children}
    </button>
  );
}

const LABELS: Record<LabelFlag, { key: string; sample: string }> = {
  trackReference: { key: 'overview.tags_menu.track_ref', sample: '22261' },
  trackId: { key: 'overview.tags_menu.track_id', sample: 'T:1' },
  ports: { key: 'overview.tags_menu.ports', sample: 'Port 1' },
  paths: { key: 'overview.tags_menu.paths', sample: 'P:56' },
  speedLimits: { key: 'overview.tags_menu.speed_limits', sample: '40' },
  realLengths: { key: 'overview.tags_menu.real_lengths', sample: '×3' },
};

const RELIEF_SWATCHES: [string, string][] = [
  ['overview.tags_menu.sculpted_relief_same', '#a3a3a3'],
  ['overview.tags_menu.sculpted_relief_cut', '#ef4444'],
  ['overview.tags_menu.sculpted_relief_filled', '#3b82f6'],
  ['overview.tags_menu.sculpted_relief_forced', '#f59e0b'],
];

function DisplayMenu() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const options = useViewStore((state) => state.options);
  const sceneryShown = useEditStore((state) => state.isSceneryShown);
  const hasBaseboard = useProjectStore((state) => state.baseboard !== null && state.baseboard !== undefined);
  const hasTerrain = useProjectStore((state) => state.scenery.terrain !== null && state.scenery.terrain !== undefined);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  useMenuPlacement(open, buttonRef, menuRef, { align: 'end' });

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menuRef.current?.contains(target) || buttonRef.current?.contains(target)) return;
      setOpen(false);
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [open]);

  const set = (changes: Partial<ViewOptions>) => viewActions.setViewOptions.perform(changes);
  const all = (on: boolean) => set(Object.fromEntries(LABEL_FLAGS.map((flag) => [flag, on])) as Partial<ViewOptions>);
  const count = labelFlagCount(options);
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="fvu-button fvu-display-button"
        aria-expanded={open}
        title={t('overview.tags_menu.title')}
        data-testid="display-menu-button"
        onClick={() => setOpen((value) => !value)}
      >
        <Icon name="eye" size={16} />
        <span className="fvu-display-label">{t('overview.tags_menu.title')}</span>
        <span className="fvu-badge" data-testid="display-menu-count">
          {count}
        </span>
        <Icon name="chevronDown" size={14} />
      </button>
      {open ? (
        <div ref={menuRef} className="fvu-menu fvu-display-menu" role="menu" data-testid="display-menu">
          <MenuItem checked={sceneryShown} testId="display-scenery" onToggle={() => void setSceneryShown(!sceneryShown)}>
            {t('overview.tags_menu.scenery')}
          </MenuItem>
          {hasBaseboard ? (
            <MenuItem checked={options.baseboard} testId="display-baseboard" onToggle={() => set({ baseboard: !options.baseboard })}>
              {t('overview.tags_menu.baseboard')}
            </MenuItem>
          ) : null}
          {hasTerrain ? (
            <div className="fvu-menu-row">
              <MenuItem checked={options.sculptedRelief} disabled={!sceneryShown} testId="display-sculptedRelief" onToggle={() => set({ sculptedRelief: !options.sculptedRelief })}>
                {t('overview.tags_menu.sculpted_relief')}
                <span className="fvu-swatches">
                  {RELIEF_SWATCHES.map(([key, colour]) => (
                    <span key={key} className="fvu-swatch" style={{ background: colour }} />
                  ))}
                </span>
              </MenuItem>
              <InfoTip label={t('overview.tags_menu.sculpted_relief_legend')} text={RELIEF_SWATCHES.map(([key]) => t(key)).join(' · ')} />
            </div>
          ) : null}
          <div className="fvu-menu-heading">
            <span>{t('overview.tags_menu.labels')}</span>
            <button type="button" className="fvu-link-button" data-testid="display-show-all" onClick={() => all(true)}>
              {t('overview.tags_menu.show_all')}
            </button>
            <button type="button" className="fvu-link-button" data-testid="display-hide-all" onClick={() => all(false)}>
              {t('overview.tags_menu.hide_all')}
            </button>
          </div>
          {LABEL_FLAGS.map((flag) => (
            <MenuItem key={flag} checked={options[flag]} testId={`display-${flag}`} onToggle={() => set({ [flag]: !options[flag] })}>
              <span className="fvu-menu-label">{t(LABELS[flag].key)}</span>
              <span className="fvu-menu-sample">{LABELS[flag].sample}</span>
            </MenuItem>
          ))}
        </div>
      ) : null}
    </>
  );
}
