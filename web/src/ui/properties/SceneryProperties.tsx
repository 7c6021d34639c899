// The panels of scenery objects: one object's placement, height and own
// fields, previewed in the view while they differ from the stored object; and
// for several objects, one height applied to all of them.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge';
import type { FenceStyle, RoadLine, RoofShape, SceneryKind, SceneryObject, SceneryPoint, TreeVariant } from '../../bridge/types';
import { setSelectionDirty } from '../../actions/edit';
import { selectionActions } from '../../actions/selection';
import { sortLevels, type Level } from '../../lib/levels';
import { messageText } from '../../lib/messages';
import { randomSeed } from '../../lib/scenery/presets';
import { levelsOf } from '../../scene/visibleTracks';
import { confirmDelete } from '../../stores/dialogStore';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { startPointEditing, stopPointEditing } from '../../tools/scenery/actions';
import { isOutlineKind, pointsOf, polylineLength, round1 } from '../../tools/scenery/placing';
import './editors.css';
import { ActionsFooter, ChevronSelect, CollapsibleSection, EmptyState, Field, FieldRow, NumberInput, Toggle, WithUnit } from '../kit/controls';
import {
  applyHeightChoice,
  heightChoiceOf,
  inputColour,
  kindError,
  ROAD_SURFACES,
  sameObject,
  surfaceOf,
  toggleVariant,
  TREE_VARIANTS,
  type HeightChoice,
  type RoadSurface,
} from './sceneryForm';

export const SCENERY_SECTION_PREFIX = 'ferrovanta-scenery-section-';

function useLevels(): Level[] {
  const text = useProjectStore((state) => JSON.stringify(sortLevels(levelsOf(state.infra.levels)).map(({ id, name, altitude }) => ({ id, name, altitude }))));
  return useMemo(() => JSON.parse(text) as Level[], [text]);
}

const DEFAULT_COLOURS: Record<string, string> = { House: '#e8dcc4', Tree: '#4a7a36', Road: '#4b4f55', River: '#3f7f9c', Lake: '#3f7f9c' };

// --- the height selector -------------------------------------------------------

type ChoiceValue = 'terrain' | 'free' | 'slope' | 'perPoint' | `level:${number}`;

const choiceValue = (choice: HeightChoice): ChoiceValue => (choice.type === 'level' ? `level:${choice.id}` : choice.type);

function HeightSelector({
  choice,
  onChange,
  levels,
  withPoints,
  points,
  label,
  disabled,
}: {
  choice: HeightChoice;
  onChange: (choice: HeightChoice) => void;
  levels: Level[];
  withPoints: boolean;
  points: readonly SceneryPoint[];
  label: string;
  disabled: boolean;
}) {
  const { t } = useTranslation();
  const current = (): number => {
    switch (choice.type) {
      case 'level':
      case 'free':
        return choice.height;
      case 'slope':
        return choice.start;
      case 'perPoint':
        return choice.heights[0] ?? 0;
      default:
        return 0;
    }
  };
  const options = [
    { value: 'terrain' as ChoiceValue, label: t('scenery.on_terrain') },
    ...levels.map((level) => ({ value: `level:${level.id}` as ChoiceValue, label: level.name })),
    { value: 'free' as ChoiceValue, label: t('scenery.free_height') },
    ...(withPoints
      ? [
          { value: 'slope' as ChoiceValue, label: t('scenery.slope_height') },
          { value: 'perPoint' as ChoiceValue, label: t('scenery.per_point_height') },
        ]
      : []),
  ];
  const pick = (value: ChoiceValue) => {
    if (value === 'terrain') onChange({ type: 'terrain' });
    else if (value.startsWith('level:')) {
      const level = levels.find((l) => `level:${l.id}` === value)!;
      onChange({ type: 'level', id: level.id, height: level.altitude });
    } else if (value === 'free') onChange({ type: 'free', height: current() });
    else if (value === 'slope') onChange({ type: 'slope', start: current(), end: choice.type === 'slope' ? choice.end : current() });
    else onChange({ type: 'perPoint', heights: points.map((p) => (choice.type === 'terrain' ? 0 : (p.z ?? current()))) });
  };
  const mm = t('scenery.unit.mm');
  return (
    <>
      <Field label={label}>
        <ChevronSelect options={options} value={choiceValue(choice)} onChange={pick} disabled={disabled} testId="scenery-height-choice" />
      </Field>
      {choice.type === 'free' ? (
        <Field label={t('scenery.free_height')}>
          <WithUnit unit={mm}>
            <NumberInput float value={choice.height} disabled={disabled} testId="scenery-height" onChange={(height) => onChange({ type: 'free', height })} />
          </WithUnit>
        </Field>
      ) : null}
      {choice.type === 'slope' ? (
        <FieldRow>
          <Field label={t('scenery.field.slope_start')}>
            <WithUnit unit={mm}>
              <NumberInput float value={choice.start} disabled={disabled} testId="scenery-slope-start" onChange={(start) => onChange({ ...choice, start })} />
            </WithUnit>
          </Field>
          <Field label={t('scenery.field.slope_end')}>
            <WithUnit unit={mm}>
              <NumberInput float value={choice.end} disabled={disabled} testId="scenery-slope-end" onChange={(end) => onChange({ ...choice, end })} />
            </WithUnit>
          </Field>
        </FieldRow>
      ) : null}
      {choice.type === 'perPoint'
        ? choice.heights.map((height, i) => (
            <Field key={i} label={t('scenery.field.point', { n: i + 1 })}>
              <WithUnit unit={mm}>
                <NumberInput
                  float
                  value={height}
                  disabled={disabled}
                  testId={`scenery-point-height-${i}`}
                  onChange={(value) => onChange({ type: 'perPoint', heights: choice.heights.map((h, j) => (j === i ? value : h)) })}
                />
              </WithUnit>
            </Field>
          ))
        : null}
    </>
  );
}

// --- one object ----------------------------------------------------------------

export function SceneryProperties({ id }: { id: number }) {
  const { t } = useTranslation();
  const stored = useProjectStore((state) => state.scenery.objects.entities[String(id)] as SceneryObject | undefined);
  const levels = useLevels();
  if (!stored) {
    return (
      <div data-testid="scenery-properties">
        <EmptyState>{t('scenery.not_found')}</EmptyState>
      </div>
    );
  }
  return <SceneryForm key={id} stored={stored} levels={levels} />;
}

function NumberField({ label, value, onChange, testId, disabled, unit, float = true }: { label: ReactNode; value: number; onChange: (v: number) => void; testId: string; disabled: boolean; unit?: string; float?: boolean }) {
  const input = <NumberInput float={float} value={value} disabled={disabled} testId={testId} onChange={onChange} />;
  return <Field label={label}>{unit ? <WithUnit unit={unit}>{input}</WithUnit> : input}</Field>;
}

function ColourField({ label, value, fallback, onChange, testId, disabled }: { label: ReactNode; value: string | undefined; fallback: string; onChange: (v: string) => void; testId: string; disabled: boolean }) {
  return (
    <Field label={label}>
      <input type="color" className="fvu-input fvu-colour-input" value={inputColour(value, fallback)} disabled={disabled} data-testid={testId} onChange={(event) => onChange(event.target.value)} />
    </Field>
  );
}

function SceneryForm({ stored, levels }: { stored: SceneryObject; levels: Level[] }) {
  const { t } = useTranslation();
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const editingPoints = useEditStore((state) => state.editingSceneryPointsId === stored.id);
  const [form, setForm] = useState<SceneryObject>(stored);
  const [choice, setChoice] = useState<HeightChoice>(() => heightChoiceOf(stored, levels));
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);

  // The stored object changing (a move, an undo, a point edit) resets the form.
  const storedText = JSON.stringify(stored);
  useEffect(() => {
    setForm(stored);
    setChoice(heightChoiceOf(stored, levels));
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storedText]);

  const result = useMemo(() => applyHeightChoice(form, choice), [form, choice]);
  const dirty = !sameObject(result, stored);
  useEffect(() => setSelectionDirty(dirty), [dirty]);
  useEffect(() => {
    useEditStore.setState({ sceneryPreview: dirty ? result : null });
  }, [dirty, result]);
  useEffect(
    () => () => {
      setSelectionDirty(false);
      useEditStore.setState({ sceneryPreview: null });
    },
    [],
  );

  const kind = form.kind;
  const setKind = (changes: Partial<SceneryKind>) => setForm((f) => ({ ...f, kind: { ...f.kind, ...changes } as SceneryKind }));
  const disabled = !isEdit;
  const mm = t('scenery.unit.mm');
  const points = pointsOf(kind);
  const section = (suffix: string) => `${SCENERY_SECTION_PREFIX}${suffix}`;
  const heightLabel =
    points === null
      ? t(kind.type === 'Lake' ? 'scenery.field.water_height' : 'scenery.field.level')
      : t(kind.type === 'River' ? 'scenery.field.water_height' : 'scenery.field.points_height');

  const validate = async () => {
    const object = { ...result, name: (result.name ?? '').trim() === '' ? null : result.name!.trim() };
    const rangeError = kindError(object.kind);
    if (rangeError) {
      setError(rangeError);
      return;
    }
    setBusy(true);
    try {
      await invoke('update_scenery_object', { object });
      setError(null);
    } catch (failure) {
      setError(failure);
    }
    setBusy(false);
  };

  const askDelete = async () => {
    if (!(await confirmDelete('scenery.delete_title', 'scenery.delete_message'))) return;
    setSelectionDirty(false);
    await selectionActions.deleteSelection.perform();
  };

  const length = points ? Math.round(polylineLength(points, isOutlineKind(kind))) : 0;

  return (
    <div className="fvu-scenery-form" data-testid="scenery-properties" data-kind={kind.type}>
      <CollapsibleSection title={t('scenery.section.placement')} storageKey={section('placement')}>
        <Field label={t('scenery.field.name')} htmlFor="scenery-name">
          <input id="scenery-name" className="fvu-input" data-testid="scenery-name" value={form.name ?? ''} placeholder={t(`scenery.kind.${kind.type}`)} disabled={disabled} onChange={(event) => setForm({ ...form, name: event.target.value })} />
        </Field>
        <FieldRow>
          <NumberField label="X" unit={mm} value={round1(form.position.x)} disabled={disabled} testId="scenery-x" onChange={(x) => setForm({ ...form, position: { ...form.position, x: round1(x) } })} />
          <NumberField label="Y" unit={mm} value={round1(form.position.y)} disabled={disabled} testId="scenery-y" onChange={(y) => setForm({ ...form, position: { ...form.position, y: round1(y) } })} />
        </FieldRow>
        <NumberField label={t('scenery.field.rotation')} value={form.rotation ?? 0} disabled={disabled} testId="scenery-rotation" onChange={(rotation) => setForm({ ...form, rotation })} />
      </CollapsibleSection>

      <CollapsibleSection title={t('scenery.section.height')} storageKey={section('height')}>
        <HeightSelector choice={choice} onChange={setChoice} levels={levels} withPoints={points !== null} points={points ?? []} label={heightLabel} disabled={disabled} />
      </CollapsibleSection>

      <CollapsibleSection title={t(`scenery.kind.${kind.type}`)} storageKey={section(kind.type.toLowerCase())}>
        <KindFields kind={kind} setKind={setKind} disabled={disabled} length={length} />
      </CollapsibleSection>

      {error !== null ? (
        <div className="fvu-form-error" role="alert" data-testid="scenery-error">
          {messageText(error, t)}
        </div>
      ) : null}

      <ActionsFooter dirty={dirty}>
        <button type="button" className="fvu-button fvu-button--danger" data-testid="scenery-delete" disabled={!isEdit} onClick={() => void askDelete()}>
          {t('scenery.delete')}
        </button>
        {points !== null ? (
          <button
            type="button"
            className="fvu-button"
            data-testid="scenery-edit-points"
            disabled={!isEdit || dirty}
            onClick={() => (editingPoints ? stopPointEditing() : startPointEditing(stored.id))}
          >
            {t(editingPoints ? 'scenery.points_done' : 'scenery.edit_points')}
          </button>
        ) : null}
        <button type="button" className="fvu-button" data-testid="scenery-duplicate" disabled={!isEdit} onClick={() => void selectionActions.duplicateSelection.perform()}>
          {t('scenery.duplicate')}
        </button>
        <button
          type="button"
          className="fvu-button"
          data-testid="scenery-cancel"
          disabled={!dirty}
          onClick={() => {
            setForm(stored);
            setChoice(heightChoiceOf(stored, levels));
            setError(null);
          }}
        >
          {t('common.cancel')}
        </button>
        <button type="button" className="fvu-button fvu-button--primary" data-testid="scenery-validate" disabled={!isEdit || !dirty || busy} onClick={() => void validate()}>
          {t('common.validate')}
        </button>
      </ActionsFooter>
    </div>
  );
}

function KindFields({ kind, setKind, disabled, length }: { kind: SceneryKind; setKind: (changes: Partial<SceneryKind>) => void; disabled: boolean; length: number }) {
  const { t } = useTranslation();
  const mm = t('scenery.unit.mm');
  const lengthField = (
    <Field label={t('scenery.field.length')}>
      <div className="fvu-readonly" data-testid="scenery-length">
        {length} {mm}
      </div>
    </Field>
  );
  switch (kind.type) {
    case 'House':
      return (
        <>
          <FieldRow>
            <NumberField label={t('scenery.field.width')} unit={mm} value={kind.width} disabled={disabled} testId="scenery-width" onChange={(width) => setKind({ width })} />
            <NumberField label={t('scenery.field.depth')} unit={mm} value={kind.depth} disabled={disabled} testId="scenery-depth" onChange={(depth) => setKind({ depth })} />
          </FieldRow>
          <FieldRow>
            <NumberField label={t('scenery.field.floors')} float={false} value={kind.floors} disabled={disabled} testId="scenery-floors" onChange={(floors) => setKind({ floors })} />
            <NumberField label={t('scenery.field.floor_height')} unit={mm} value={kind.floor_height} disabled={disabled} testId="scenery-floor-height" onChange={(floor_height) => setKind({ floor_height })} />
          </FieldRow>
          <Field label={t('scenery.field.roof')}>
            <ChevronSelect<RoofShape>
              testId="scenery-roof"
              disabled={disabled}
              value={kind.roof}
              options={(['Flat', 'Gable', 'Hip'] as RoofShape[]).map((roof) => ({ value: roof, label: t(`scenery.roof.${roof}`) }))}
              onChange={(roof) => setKind({ roof })}
            />
          </Field>
          {kind.roof !== 'Flat' ? (
            <NumberField label={t('scenery.field.roof_pitch')} value={kind.roof_pitch} disabled={disabled} testId="scenery-roof-pitch" onChange={(roof_pitch) => setKind({ roof_pitch })} />
          ) : null}
          <FieldRow>
            <ColourField label={t('scenery.field.wall_color')} value={kind.wall_color} fallback="#e8dcc4" disabled={disabled} testId="scenery-wall-color" onChange={(wall_color) => setKind({ wall_color })} />
            <ColourField label={t('scenery.field.roof_color')} value={kind.roof_color} fallback="#a0442c" disabled={disabled} testId="scenery-roof-color" onChange={(roof_color) => setKind({ roof_color })} />
          </FieldRow>
        </>
      );
    case 'Tree':
      return (
        <>
          <Field label={t('scenery.field.variant')}>
            <ChevronSelect<TreeVariant> testId="scenery-variant" disabled={disabled} value={kind.variant} options={TREE_VARIANTS.map((v) => ({ value: v, label: t(`scenery.variant.${v}`) }))} onChange={(variant) => setKind({ variant })} />
          </Field>
          <NumberField label={t('scenery.field.height')} unit={mm} value={kind.height} disabled={disabled} testId="scenery-tree-height" onChange={(height) => setKind({ height })} />
          <ColourField label={t('scenery.field.color')} value={kind.color} fallback={DEFAULT_COLOURS.Tree} disabled={disabled} testId="scenery-color" onChange={(color) => setKind({ color })} />
        </>
      );
    case 'Forest':
      return (
        <>
          <NumberField label={t('scenery.field.density')} unit={t('scenery.unit.per_m2')} value={kind.density} disabled={disabled} testId="scenery-density" onChange={(density) => setKind({ density })} />
          <FieldRow>
            <NumberField label={t('scenery.field.min_height')} unit={mm} value={kind.min_height} disabled={disabled} testId="scenery-min-height" onChange={(min_height) => setKind({ min_height })} />
            <NumberField label={t('scenery.field.max_height')} unit={mm} value={kind.max_height} disabled={disabled} testId="scenery-max-height" onChange={(max_height) => setKind({ max_height })} />
          </FieldRow>
          {TREE_VARIANTS.map((variant) => (
            <Toggle
              key={variant}
              label={t(`scenery.variant.${variant}`)}
              checked={kind.variants.includes(variant)}
              disabled={disabled || (kind.variants.length === 1 && kind.variants[0] === variant)}
              onChange={(on) => setKind({ variants: toggleVariant(kind.variants, variant, on) })}
            />
          ))}
          <button type="button" className="fvu-button" data-testid="scenery-regenerate" disabled={disabled} onClick={() => setKind({ seed: randomSeed() })}>
            {t('scenery.regenerate')}
          </button>
        </>
      );
    case 'Road': {
      const surface = surfaceOf(kind.color);
      return (
        <>
          <Field label={t('scenery.field.surface')}>
            <ChevronSelect<RoadSurface | ''>
              testId="scenery-surface"
              disabled={disabled}
              value={surface ?? ''}
              options={[...(surface === null ? [{ value: '' as const, label: '—' }] : []), ...(Object.keys(ROAD_SURFACES) as RoadSurface[]).map((s) => ({ value: s, label: t(`scenery.surface.${s}`) }))]}
              onChange={(s) => s && setKind({ color: ROAD_SURFACES[s] })}
            />
          </Field>
          <ColourField label={t('scenery.field.color')} value={kind.color} fallback={DEFAULT_COLOURS.Road} disabled={disabled} testId="scenery-color" onChange={(color) => setKind({ color })} />
          <Field label={t('scenery.field.center_line')}>
            <ChevronSelect<RoadLine> testId="scenery-center-line" disabled={disabled} value={kind.center_line ?? 'None'} options={(['None', 'Dashed', 'Solid'] as RoadLine[]).map((l) => ({ value: l, label: t(`scenery.road_line.${l}`) }))} onChange={(center_line) => setKind({ center_line })} />
          </Field>
          <Toggle label={t('scenery.field.edge_lines')} checked={kind.edge_lines ?? false} disabled={disabled} onChange={(edge_lines) => setKind({ edge_lines })} />
          <NumberField label={t('scenery.field.width')} unit={mm} value={kind.width} disabled={disabled} testId="scenery-width" onChange={(width) => setKind({ width })} />
          {lengthField}
          <Toggle label={t('scenery.field.smooth')} checked={kind.smooth ?? false} disabled={disabled} onChange={(smooth) => setKind({ smooth })} />
        </>
      );
    }
    case 'Fence':
      return (
        <>
          <Field label={t('scenery.field.style')}>
            <ChevronSelect<FenceStyle> testId="scenery-fence-style" disabled={disabled} value={kind.style} options={(['Wood', 'Picket', 'Wire', 'Wall', 'Hedge'] as FenceStyle[]).map((s) => ({ value: s, label: t(`scenery.fence_style.${s}`) }))} onChange={(style) => setKind({ style })} />
          </Field>
          <FieldRow>
            <NumberField label={t('scenery.field.height')} unit={mm} value={kind.height} disabled={disabled} testId="scenery-fence-height" onChange={(height) => setKind({ height })} />
            <NumberField label={t('scenery.field.post_spacing')} unit={mm} value={kind.post_spacing} disabled={disabled} testId="scenery-post-spacing" onChange={(post_spacing) => setKind({ post_spacing })} />
          </FieldRow>
          {lengthField}
        </>
      );
    case 'River':
      return (
        <>
          <FieldRow>
            <NumberField label={t('scenery.field.width')} unit={mm} value={kind.width} disabled={disabled} testId="scenery-width" onChange={(width) => setKind({ width })} />
            <NumberField label={t('scenery.field.water_depth')} unit={mm} value={kind.depth} disabled={disabled} testId="scenery-water-depth" onChange={(depth) => setKind({ depth })} />
          </FieldRow>
          <ColourField label={t('scenery.field.color')} value={kind.color} fallback={DEFAULT_COLOURS.River} disabled={disabled} testId="scenery-color" onChange={(color) => setKind({ color })} />
          {lengthField}
          <Toggle label={t('scenery.field.smooth')} checked={kind.smooth ?? false} disabled={disabled} onChange={(smooth) => setKind({ smooth })} />
        </>
      );
    case 'Lake':
      return (
        <>
          <NumberField label={t('scenery.field.water_depth')} unit={mm} value={kind.depth} disabled={disabled} testId="scenery-water-depth" onChange={(depth) => setKind({ depth })} />
          <ColourField label={t('scenery.field.color')} value={kind.color} fallback={DEFAULT_COLOURS.Lake} disabled={disabled} testId="scenery-color" onChange={(color) => setKind({ color })} />
          <Toggle label={t('scenery.field.smooth')} checked={kind.smooth ?? false} disabled={disabled} onChange={(smooth) => setKind({ smooth })} />
        </>
      );
    default:
      return null;
  }
}

// --- several objects -------------------------------------------------------------

/** An object's height for comparing a selection: on the terrain, or its altitude (its first point's height). */
function heightKey(object: SceneryObject): string {
  if (object.on_terrain) return 'terrain';
  const points = pointsOf(object.kind);
  return String(points ? (points[0]?.z ?? 0) : (object.altitude ?? 0));
}

export function ScenerySelectionProperties() {
  const { t } = useTranslation();
  const ids = useEditStore((state) => state.selectedSceneryIds);
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const entities = useProjectStore((state) => state.scenery.objects.entities) as Record<string, SceneryObject>;
  const levels = useLevels();
  const objects = ids.map((id) => entities[String(id)]).filter((o): o is SceneryObject => !!o);
  const mixed = new Set(objects.map(heightKey)).size > 1;
  const first = objects[0];
  const [choice, setChoice] = useState<HeightChoice>(() => (first && !mixed ? heightChoiceOf(first, levels) : { type: 'terrain' }));
  const [error, setError] = useState<unknown>(null);
  const simple: HeightChoice = choice.type === 'slope' || choice.type === 'perPoint' ? { type: 'free', height: 0 } : choice;

  const apply = async () => {
    try {
      if (simple.type === 'terrain') await invoke('set_scenery_on_terrain', { ids: [...ids] });
      else if (simple.type === 'level' || simple.type === 'free') await invoke('set_scenery_altitude', { ids: [...ids], altitude: round1(simple.height) });
      setError(null);
    } catch (failure) {
      setError(failure);
    }
  };
  const askDelete = async () => {
    if (!(await confirmDelete('scenery.delete_title', t('scenery.delete_many_message', { count: ids.length })))) return;
    await selectionActions.deleteSelection.perform();
  };

  return (
    <div className="fvu-scenery-form" data-testid="scenery-selection-properties">
      <div className="fvu-hint">{t('scenery.selection_hint')}</div>
      {isEdit ? (
        <CollapsibleSection title={t('scenery.section.height')} storageKey={`${SCENERY_SECTION_PREFIX}height`}>
          {mixed ? (
            <div className="fvu-hint" data-testid="scenery-mixed-heights">
              {t('scenery.mixed_heights')}
            </div>
          ) : null}
          <HeightSelector choice={simple} onChange={setChoice} levels={levels} withPoints={false} points={[]} label={t('scenery.field.level')} disabled={!isEdit} />
          <button type="button" className="fvu-button fvu-button--primary" data-testid="scenery-apply-height" onClick={() => void apply()}>
            {t('scenery.apply_height', { count: ids.length })}
          </button>
        </CollapsibleSection>
      ) : null}
      {error !== null ? (
        <div className="fvu-form-error" role="alert" data-testid="scenery-error">
          {messageText(error, t)}
        </div>
      ) : null}
      <ActionsFooter>
        <button type="button" className="fvu-button fvu-button--danger" data-testid="scenery-delete" disabled={!isEdit} onClick={() => void askDelete()}>
          {t('scenery.delete')}
        </button>
        <button type="button" className="fvu-button" data-testid="scenery-duplicate" disabled={!isEdit} onClick={() => void selectionActions.duplicateSelection.perform()}>
          {t('scenery.duplicate')}
        </button>
      </ActionsFooter>
    </div>
  );
}

