// The side bar's locomotive cards, in ascending id; a floating locomotive
// leaves a placeholder here. Each card is handed the id of its train, worked
// out once per trains map, so that a card follows its own records only.

import { useCallback, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useFloatingLocomotives } from '../../actions/locomotives';
import type { TrainView } from '../../bridge/types';
import { useProjectStore } from '../../stores/projectStore';
import { DetachedPlaceholder, LocomotiveCard } from './LocomotiveCard';

const idTexts = new WeakMap<object, string>();

/** The ids of a map in ascending order, as one text kept per map. */
function sortedIdText(map: Record<string, unknown>): string {
  let text = idTexts.get(map);
  if (text === undefined) {
    text = Object.keys(map)
      .map(Number)
      .sort((a, b) => a - b)
      .join(',');
    idTexts.set(map, text);
  }
  return text;
}

const holderTexts = new WeakMap<object, string>();

/** "locomotive:train" pairs: the train of each locomotive (the lowest train id when several hold it). */
function holderText(trains: Record<string, unknown>): string {
  let text = holderTexts.get(trains);
  if (text === undefined) {
    const holders = new Map<number, number>();
    for (const [key, value] of Object.entries(trains)) {
      const trainId = Number(key);
      for (const vehicle of (value as TrainView | undefined)?.composition ?? []) {
        if (vehicle?.type !== 'Locomotive') continue;
        const known = holders.get(vehicle.id);
        if (known === undefined || trainId < known) holders.set(vehicle.id, trainId);
      }
    }
    text = [...holders].map(([loco, train]) => `${loco}:${train}`).join(',');
    holderTexts.set(trains, text);
  }
  return text;
}

export function LocomotiveList() {
  const { t, i18n } = useTranslation();
  const idText = useProjectStore((state) => sortedIdText(state.locomotives.entities));
  const holders = useProjectStore((state) => holderText(state.trains.entities));
  const { floatingLocomotives } = useFloatingLocomotives();
  const ids = useMemo(() => (idText === '' ? [] : idText.split(',').map(Number)), [idText]);
  const trainOf = useMemo(() => new Map(holders === '' ? [] : holders.split(',').map((pair) => pair.split(':').map(Number) as [number, number])), [holders]);
  const floating = useMemo(() => new Set(floatingLocomotives.map((entry) => entry.id)), [floatingLocomotives]);
  const card = useCallback(
    (id: number) =>
      floating.has(id) ? (
        <DetachedPlaceholder key={id} id={id} t={t} />
      ) : (
        <LocomotiveCard key={id} id={id} trainId={trainOf.get(id) ?? null} t={t} language={i18n.language} />
      ),
    [floating, trainOf, t, i18n.language],
  );
  if (ids.length === 0) return <div className="fvu-empty">{t('locomotive.none_found')}</div>;
  return <div className="fvu-list">{ids.map(card)}</div>;
}
