// The panel of the selected track structures: one section per kind (bridges,
// tunnels) with the kind's choices, the automatic choice as a hint, and the
// back end's refusal under the panel. Changes need Edit mode.

import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setTrackStructures } from '../../actions/structures';
import type { StructureKind } from '../../bridge/types';
import { messageText } from '../../lib/messages';
import { storedChoices, structureSections, type SelectedGroup } from '../../lib/structurePanel';
import { CHOICES, type Choice, type GroupKind } from '../../lib/structures';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { Field, Select } from '../kit/controls';
import './properties.css';

const DISAGREE = '—';

export function StructurePanel() {
  const { t } = useTranslation();
  const selected = useEditStore((state) => state.selectedStructures);
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const stored = useProjectStore((state) => state.scenery?.structures);
  const choices = useMemo(() => storedChoices(stored), [stored]);
  const groups = useMemo(
    () =>
      selected
        .filter((s) => s.kind === 'bridge' || s.kind === 'tunnel')
        .map((s): SelectedGroup => ({ key: s.key, kind: s.kind as GroupKind, tracks: Array.isArray(s.tracks) ? (s.tracks as number[]) : [], auto: (s.auto as Choice) ?? 'None' })),
    [selected],
  );
  const sections = useMemo(() => structureSections(groups, choices), [groups, choices]);
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);

  const change = async (tracks: number[], value: Choice | 'Auto') => {
    setBusy(true);
    const error = await setTrackStructures(tracks, value === 'Auto' ? null : (value as StructureKind));
    setBusy(false);
    setFailure(error);
  };

  return (
    <div className="fvu-structure-panel" data-testid="structure-properties">
      {sections.map((section) => {
        const options = [
          { value: 'Auto' as const, label: t('structure.choice.Auto') },
          ...CHOICES[section.kind].map((c) => ({ value: c, label: t(`structure.choice.${c}`) })),
        ];
        const hint =
          section.value === null ? t('structure.mixed') : t('structure.auto_is', { choice: section.autos.map((c) => t(`structure.choice.${c}`)).join(', ') });
        return (
          <section key={section.kind} className="fvu-structure-section" data-testid={`structure-section-${section.kind}`} data-kind={section.kind}>
            <Field label={t(`structure.kind.${section.kind}`, { count: section.count })} hint={<span data-testid={`structure-hint-${section.kind}`}>{hint}</span>}>
              <Select<string>
                options={options}
                value={section.value}
                placeholder={DISAGREE}
                disabled={!isEdit || busy}
                testId={`structure-choice-${section.kind}`}
                onChange={(value) => void change(section.tracks, value as Choice | 'Auto')}
              />
            </Field>
          </section>
        );
      })}
      {failure !== null ? (
        <div className="fvu-form-error" role="alert" data-testid="structure-error">
          {messageText(failure, t)}
        </div>
      ) : null}
    </div>
  );
}
