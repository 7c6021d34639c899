// The status bar under the view: the assistant's button, the interaction mode, the command stations
// and their track power, the counts of the layout, and the local time. The side bar's overall dot and the power alert over the view share
// its station rules (lib/stations.ts).

import { useTranslation } from 'react-i18next';
import type { ExecutionMode } from '../../bridge/types';
import {
  configuredStations,
  overallStatus,
  powerAlertEntry,
  stationItems,
  stationName,
  stationWhere,
  statusTextKey,
  trackPowerEntries,
  type StationStatus,
} from '../../lib/stations';
import { viewActions } from '../../actions/view';
import { useEditStore } from '../../stores/editStore';
import { keyCount, useProjectStore } from '../../stores/projectStore';
import { useState } from 'react';
import { Icon, type IconName } from '../kit/Icon';
import { IssuesButton } from '../../tools/checks/IssuesButton';
import { StatusClock } from './StatusClock';
import { AssistantItem } from '../assistant/AssistantItem';
import { UpdateNotice } from '../program/UpdateDialog';

const DOT_ICONS: Record<StationStatus, IconName> = {
  online: 'check',
  offline: 'close',
  connecting: 'ellipsis',
  simulated: 'ring',
};

export function StatusDot({ status, title, testId }: { status: StationStatus; title?: string; testId?: string }) {
  return (
    <span className="fvu-status-dot" data-status={status} title={title} data-testid={testId}>
      <Icon name={DOT_ICONS[status]} size={8} />
    </span>
  );
}

function useStations() {
  const execMode = useEditStore((state) => state.execMode);
  const hardware = useProjectStore((state) => state.hardware);
  const statuses = useProjectStore((state) => state.stationStatus);
  const powers = useProjectStore((state) => state.trackPower);
  const stations = configuredStations(hardware);
  return { execMode, stations, statuses, powers };
}

/** The side bar header's one dot for all stations. */
export function OverallStationDot() {
  const { t } = useTranslation();
  const { execMode, stations, statuses } = useStations();
  const status = overallStatus(execMode, stations, statuses);
  const title =
    execMode === 'Simulation'
      ? t('overview.stations_simulated_tooltip')
      : t('overview.stations_summary_tooltip', { status: t(statusTextKey(status)) });
  return <StatusDot status={status} title={title} testId="stations-overall" />;
}

function StationsItem({ execMode }: { execMode: ExecutionMode }) {
  const { t } = useTranslation();
  const { stations, statuses } = useStations();
  const items = stationItems(execMode, stations, statuses);
  const tooltip = (station: (typeof stations)[number], status: StationStatus) =>
    execMode === 'Simulation'
      ? t('overview.stations_simulated_tooltip')
      : t('overview.station_tooltip', { name: stationName(station), kind: station.kind, where: stationWhere(station), status: t(statusTextKey(status)) });
  if (items.kind === 'none') return null;
  if (items.kind === 'each') {
    return (
      <>
        {items.stations.map(({ station, status }) => (
          <span key={station.id} className="fvu-status-item" data-testid={`station-${station.id}`} data-assist="station-status" title={tooltip(station, status)}>
            <span className="fvu-status-label">{t('overview.station_label', { name: stationName(station) })}</span>
            <StatusDot status={status} />
            <span className="fvu-status-text" data-status={status}>
              {t(statusTextKey(status))}
            </span>
          </span>
        ))}
      </>
    );
  }
  return (
    <span className="fvu-status-item" data-testid="stations-summary" data-assist="station-status" title={items.simulated ? t('overview.stations_simulated_tooltip') : undefined}>
      <span className="fvu-status-label">{t('overview.stations')}</span>
      {stations.map((station, index) => (
        <StatusDot key={station.id} status={items.statuses[index]} title={tooltip(station, items.statuses[index])} />
      ))}
      <span className="fvu-status-text">
        {items.simulated ? t('common.simulated') : t('overview.stations_online', { online: items.online, total: items.total })}
      </span>
    </span>
  );
}

function TrackPowerItems({ execMode }: { execMode: ExecutionMode }) {
  const { t } = useTranslation();
  const { stations, powers } = useStations();
  return (
    <>
      {trackPowerEntries(execMode, stations, powers).map(({ station, state }) => (
        <span key={station.id} className="fvu-status-item" data-testid={`track-power-${station.id}`} data-state={state}>
          <span className="fvu-status-label">{t('overview.track_power_label', { name: stationName(station) })}</span>
          <span className="fvu-status-text" data-state={state}>
            {t(`overview.track_power.${state}`).toUpperCase()}
          </span>
        </span>
      ))}
    </>
  );
}

function Counts() {
  const { t } = useTranslation();
  // Counted along with each push (keyCount), not by listing the records at every one.
  const locos = useProjectStore((state) => keyCount(state.locomotives.entities));
  const tracks = useProjectStore((state) => keyCount(state.infra.tracks.entities));
  const blocks = useProjectStore((state) => keyCount(state.infra.blocks.entities));
  const sensors = useProjectStore((state) => keyCount(state.infra.sensors.entities));
  const counts: [string, string, number][] = [
    ['locos', 'overview.locos', locos],
    ['tracks', 'overview.tracks', tracks],
    ['blocks', 'overview.blocks', blocks],
    ['sensors', 'overview.sensors', sensors],
  ];
  return (
    <>
      {counts.map(([id, key, count]) => (
        <span key={id} className="fvu-status-item" data-testid={`count-${id}`}>
          <span className="fvu-status-label">{t(key)}</span>
          <span className="fvu-status-value">{count}</span>
        </span>
      ))}
    </>
  );
}

export function StatusBar() {
  const { t } = useTranslation();
  const appMode = useEditStore((state) => state.appMode);
  const execMode = useEditStore((state) => state.execMode);
  return (
    <footer className="fvu-status-bar" data-testid="status-bar">
      <AssistantItem />
      <span className="fvu-status-item">
        <span className="fvu-status-label">{t('overview.control')}</span>
        <span className="fvu-mode-tag" data-mode={appMode} data-testid="mode-tag">
          {t(`overview.${appMode.toLowerCase()}`).toUpperCase()}
        </span>
      </span>
      <IssuesButton />
      <StationsItem execMode={execMode} />
      <TrackPowerItems execMode={execMode} />
      <Counts />
      <UpdateNotice />
      <span className="fvu-status-spacer" />
      <StatusClock />
    </footer>
  );
}

/** Over the view in Normal mode while a station's track is in short circuit or powered off. */
export function PowerAlert() {
  const { t } = useTranslation();
  const { execMode, stations, powers } = useStations();
  const [sending, setSending] = useState(false);
  const entry = powerAlertEntry(trackPowerEntries(execMode, stations, powers));
  if (!entry) return null;
  const powerOn = () => {
    setSending(true);
    void Promise.resolve(viewActions.trackPowerOn.perform()).finally(() => setSending(false));
  };
  return (
    <div className="fvu-power-alert" role="alert" data-testid="power-alert" data-state={entry.state}>
      <Icon name="lightning" size={18} />
      <span className="fvu-power-alert-text">{t(`overview.track_power_alert.${entry.state}`, { name: stationName(entry.station) })}</span>
      <button type="button" className="fvu-button fvu-button--danger" disabled={sending} data-testid="power-alert-on" onClick={powerOn}>
        {t('overview.track_power_alert.power_on')}
      </button>
    </div>
  );
}
