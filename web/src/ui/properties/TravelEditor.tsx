// The form that sends a train to a target block: the train and the side it
// leaves by, the target block (chosen from the list or picked in the view)
// and the side it arrives by.

import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setCreationMode, setSelectionDirty, updateDraft, updateFlow } from '../../actions/edit';
import { sendTravelRequest, travelFormMemory } from '../../actions/travels';
import { messageText } from '../../lib/messages';
import { formDirty, initialForm, offeredBlocks, offeredTrains, type SideChoice, type TravelForm } from '../../lib/travels';
import { isPickingTravelTarget, useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { ActionsFooter, CollapsibleSection, Field, Segmented, Select } from '../kit/controls';
import { Icon } from '../kit/Icon';

export const TRAVEL_SECTION_KEYS = {
  departure: 'ferrovanta-travel-section-departure',
  destination: 'ferrovanta-travel-section-destination',
};

type Records = Record<string, { id?: number; name?: unknown; status?: unknown } | undefined>;

export function TravelEditor() {
  const { t, i18n } = useTranslation();
  const trains = useProjectStore((state) => state.trains.entities as Records);
  const locomotives = useProjectStore((state) => state.locomotives.entities as Records);
  const blocks = useProjectStore((state) => state.infra.blocks.entities as Records);
  const picking = useEditStore((state) => isPickingTravelTarget(state.flow));
  const picked = useEditStore((state) => state.draft.travelTarget);

  // Names and ids only: a train moving does not touch the form.
  const trainText = JSON.stringify(offeredTrains(trains, locomotives, t, i18n.language));
  const blockText = JSON.stringify(offeredBlocks(blocks, i18n.language));
  const blockIdText = Object.keys(blocks).join(',');
  const trainChoices = useMemo(() => JSON.parse(trainText) as ReturnType<typeof offeredTrains>, [trainText]);
  const blockChoices = useMemo(() => JSON.parse(blockText) as ReturnType<typeof offeredBlocks>, [blockText]);
  const initial = useMemo(
    () => initialForm(travelFormMemory(), trainChoices, blockIdText === '' ? [] : blockIdText.split(',').map(Number)),
    [trainChoices, blockIdText],
  );

  const [form, setForm] = useState<TravelForm>(initial);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const update = (changes: Partial<TravelForm>) => setForm((was) => ({ ...was, ...changes }));

  // A choice that left the mirror falls back to the first values.
  useEffect(() => {
    setForm((was) => ({
      ...was,
      trainId: trainChoices.some((train) => train.id === was.trainId) ? was.trainId : initial.trainId,
      targetBlockId: blockChoices.some((block) => block.id === was.targetBlockId) ? was.targetBlockId : initial.targetBlockId,
    }));
  }, [trainChoices, blockChoices, initial]);

  // A pick in the view fills the target.
  useEffect(() => {
    if (!picked) return;
    update({ targetBlockId: picked.block_id, targetSide: picked.side });
    updateDraft({ travelTarget: null });
  }, [picked]);

  const dirty = formDirty(form, initial);
  useEffect(() => setSelectionDirty(dirty), [dirty]);
  // Leaving the form ends picking and its dirty mark.
  useEffect(
    () => () => {
      setSelectionDirty(false);
      updateFlow('travelRequestCreation', { picking: null });
    },
    [],
  );

  const send = async () => {
    setSending(true);
    setError(null);
    const failure = await sendTravelRequest(form);
    if (failure !== null) {
      setError(failure);
      setSending(false);
    }
  };

  const sides = (any: string) =>
    [
      { value: 'Any' as SideChoice, label: t(any) },
      { value: 'Start' as SideChoice, label: t('travel.start') },
      { value: 'End' as SideChoice, label: t('travel.end') },
    ];

  return (
    <div className="fvu-travel-form" data-testid="travel-form">
      <CollapsibleSection title={t('travel.section_departure')} storageKey={TRAVEL_SECTION_KEYS.departure}>
        <Field label={t('travel.train')}>
          {trainChoices.length === 0 ? (
            <div className="fvu-empty" data-testid="travel-no-train">{t('travel.no_train')}</div>
          ) : (
            <Select testId="travel-train" options={trainChoices.map((train) => ({ value: train.id, label: train.name }))} value={form.trainId} onChange={(trainId) => update({ trainId })} />
          )}
        </Field>
        <Field label={t('travel.exit_side')} info={t('travel.exit_side_info')}>
          <div data-testid="travel-exit-side">
            <Segmented label={t('travel.exit_side')} options={sides('travel.any_both')} value={form.exitSide} onChange={(exitSide) => update({ exitSide })} />
          </div>
        </Field>
      </CollapsibleSection>

      <CollapsibleSection title={t('travel.section_destination')} storageKey={TRAVEL_SECTION_KEYS.destination}>
        <Field label={t('travel.target_block')} hint={picking ? <span data-testid="travel-pick-hint">{t('travel.pick_target_hint')}</span> : undefined}>
          <div className="fvu-travel-target">
            {blockChoices.length === 0 ? (
              <div className="fvu-empty" data-testid="travel-no-block">{t('travel.no_block')}</div>
            ) : (
              <Select testId="travel-target-block" options={blockChoices.map((block) => ({ value: block.id, label: block.name }))} value={form.targetBlockId} onChange={(targetBlockId) => update({ targetBlockId })} />
            )}
            <button
              type="button"
              className="fvu-icon-button"
              data-active={picking || undefined}
              data-testid="travel-pick"
              title={t(picking ? 'locomotive.cancel_selection' : 'locomotive.select_from_view')}
              onClick={() => updateFlow('travelRequestCreation', { picking: picking ? null : { hovered: null } })}
            >
              <Icon name={picking ? 'close' : 'target'} />
            </button>
          </div>
        </Field>
        <Field label={t('travel.target_side')} info={t('travel.target_side_info')}>
          <div data-testid="travel-target-side">
            <Segmented label={t('travel.target_side')} options={sides('travel.any_both')} value={form.targetSide} onChange={(targetSide) => update({ targetSide })} />
          </div>
        </Field>
      </CollapsibleSection>

      {error !== null ? (
        <div className="fvu-form-error" role="alert" data-testid="travel-error">
          {messageText(error, t)}
        </div>
      ) : null}

      <ActionsFooter>
        <button type="button" className="fvu-button" data-testid="travel-cancel" onClick={() => void setCreationMode(null)}>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="fvu-button fvu-button--primary"
          data-testid="travel-send"
          data-assist="travel-send"
          disabled={sending || form.trainId === null || form.targetBlockId === null}
          onClick={() => void send()}
        >
          {t(sending ? 'travel.sending' : 'travel.send')}
        </button>
      </ActionsFooter>
    </div>
  );
}
