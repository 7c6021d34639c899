// The interaction context: the modes as the page last set or heard them, what is
// selected, and the one creation or editing flow in progress. The rules that
// change it live in actions/edit.ts.
//
// The flow is one value of the `EditFlow` union: every flow ends with
// `flow: null`, and each kind carries only its own, typed data. Selection is a
// field of its own, never part of a flow. Values typed into the open form
// (`draft`) outlive the flows that fill them and are reset with the selection.

import { create } from 'zustand';
import type {
  BlockSide,
  ExecutionMode,
  FlexNode,
  InteractionMode,
  NetworkPosition,
  PortReference,
  ProjectMetadata,
  SensorAddress,
  TrackDefinition,
  TrainView,
  VehicleRepresentation,
} from '../bridge/types';

// --- selection -----------------------------------------------------------------

/** The kinds the views select; the layout view's Parts add theirs here. */
export type SelectionKind = 'track' | 'locomotive' | 'train' | 'block' | 'sensor' | 'scenery' | 'level';

export type Selection =
  | { type: SelectionKind; id: number }
  /** Travel cards are hovered by "queued-<id>", "active-<train>" or "history-<index>". */
  | { type: 'travelRequest'; id: string };

export interface StructureRef {
  key: string;
  [field: string]: unknown;
}

export interface SelectionFields {
  selection: Selection | null;
  hoveredSelection: Selection | null;
  selectedTrackIds: number[];
  boxPreviewTrackIds: number[];
  /** The catalogue piece chosen for laying. */
  selectedTrackDef: TrackDefinition | null;
  selectedSceneryIds: number[];
  selectedStructures: StructureRef[];
  editingSceneryPointsId: number | null;
  sceneryTool: string | null;
  sceneryPreview: unknown;
}

// --- flows ---------------------------------------------------------------------

/** A block end picked in the view, and the limits handed to the block panel. */
export interface BlockBoundaries {
  from: PortReference;
  to: PortReference;
}

export interface SensorBoundaries {
  from: NetworkPosition;
  to: NetworkPosition;
}

/** A place in a block the pointer is over while assigning or picking a travel target. */
export interface BlockTarget {
  block_id: number;
  side: BlockSide | 'Any';
}

export interface AssignmentTarget extends BlockTarget {
  position: NetworkPosition;
}

/** Placing a locomotive on the track from the view; `forward` is the facing the ghost shows. */
export interface LocoPlacement {
  forward: boolean;
}

export type EditFlow =
  /** Creating a locomotive; `placement` while its position is picked in the view. */
  | { kind: 'locomotiveCreation'; placement: LocoPlacement | null }
  /** Creating a block, or redefining the limits of block `redefining`. */
  | { kind: 'blockCreation'; redefining: number | null; start: PortReference | null; boundaries: BlockBoundaries | null }
  | { kind: 'sensorCreation'; redefining: number | null; start: NetworkPosition | null; boundaries: SensorBoundaries | null }
  /** The travel request form; `picking` while its target is picked in the view. */
  | { kind: 'travelRequestCreation'; picking: { hovered: BlockTarget | null } | null }
  /** A creation mode whose flow carries no data (project settings, and the later views' kinds). */
  | { kind: 'creation'; mode: string }
  /** A block or sensor being edited outside creation mode. */
  | { kind: 'blockEdit'; blockId: number; boundaries: BlockBoundaries | null }
  | { kind: 'sensorEdit'; sensorId: number; boundaries: SensorBoundaries | null }
  /** The selected locomotive placed from its panel. */
  | ({ kind: 'locoPlacement' } & LocoPlacement)
  /** Auto mode: a locomotive put on the network by a click in a block. */
  | { kind: 'locoAssignment'; locoId: number; forward: boolean; hovered: AssignmentTarget | null };

export type FlowKind = EditFlow['kind'];
export type FlowOf<K extends FlowKind> = Extract<EditFlow, { kind: K }>;

/** The creation mode a flow stands for ("a creation mode is active"), or null. */
export function creationModeOf(flow: EditFlow | null): string | null {
  switch (flow?.kind) {
    case 'locomotiveCreation':
      return 'locomotive';
    case 'blockCreation':
      return 'block';
    case 'sensorCreation':
      return 'sensor';
    case 'travelRequestCreation':
      return 'travelRequest';
    case 'creation':
      return flow.mode;
    default:
      return null;
  }
}

export function editingBlockIdOf(flow: EditFlow | null): number | null {
  if (flow?.kind === 'blockEdit') return flow.blockId;
  if (flow?.kind === 'blockCreation') return flow.redefining;
  return null;
}

export function editingSensorIdOf(flow: EditFlow | null): number | null {
  if (flow?.kind === 'sensorEdit') return flow.sensorId;
  if (flow?.kind === 'sensorCreation') return flow.redefining;
  return null;
}

/** The placement in progress, whether of a new or of the selected locomotive. */
export function locoPlacementOf(flow: EditFlow | null): LocoPlacement | null {
  if (flow?.kind === 'locomotiveCreation') return flow.placement;
  if (flow?.kind === 'locoPlacement') return flow;
  return null;
}

export function assigningLocoIdOf(flow: EditFlow | null): number | null {
  return flow?.kind === 'locoAssignment' ? flow.locoId : null;
}

export function isPickingTravelTarget(flow: EditFlow | null): boolean {
  return flow?.kind === 'travelRequestCreation' && flow.picking !== null;
}

/** What a flow becomes when its creation mode is switched off: an edit it resumed goes on. */
export function withoutCreation(flow: EditFlow | null): EditFlow | null {
  switch (flow?.kind) {
    case 'blockCreation':
      return flow.redefining === null ? null : { kind: 'blockEdit', blockId: flow.redefining, boundaries: flow.boundaries };
    case 'sensorCreation':
      return flow.redefining === null ? null : { kind: 'sensorEdit', sensorId: flow.redefining, boundaries: flow.boundaries };
    case 'locomotiveCreation':
    case 'travelRequestCreation':
    case 'creation':
      return null;
    default:
      return flow ?? null;
  }
}

// --- drafts of the open form ----------------------------------------------------

export interface FormDraft {
  blockName: string;
  sensorAddress: SensorAddress | null;
  sensorInverted: boolean;
  sensorBlockId: number | null;
  /** Picked in the view for the locomotive panel. */
  locoPosition: NetworkPosition | null;
  /** The position typed in the locomotive panel, previewed while the form is dirty. */
  locoPositionEdited: NetworkPosition | null;
  /** Picked in the view for the travel request form. */
  travelTarget: BlockTarget | null;
  locoRepresentation: VehicleRepresentation | null;
  locoScale: string | null;
  locoLengthMm: number | null;
  trainPreview: TrainView | null;
}

export function initialDraft(sensorAddress: SensorAddress | null = null): FormDraft {
  return {
    blockName: '',
    sensorAddress,
    sensorInverted: false,
    sensorBlockId: null,
    locoPosition: null,
    locoPositionEdited: null,
    travelTarget: null,
    locoRepresentation: null,
    locoScale: null,
    locoLengthMm: null,
    trainPreview: null,
  };
}

/** A flexible track's path being edited from its panel, with what cancelling puts back. */
export interface PathEdit {
  trackId: number;
  path: FlexNode[];
  connections: { a: PortReference; b: PortReference }[];
}

// --- the store -----------------------------------------------------------------

/** Everything `clearSelection` resets. */
export interface InteractionFields extends SelectionFields {
  flow: EditFlow | null;
  draft: FormDraft;
  pathEdit: PathEdit | null;
  isSelectionDirty: boolean;
}

export interface EditState extends InteractionFields {
  appMode: InteractionMode;
  execMode: ExecutionMode;
  isSceneryShown: boolean;
  projectMetadata: ProjectMetadata | null;
}

export function initialSelectionFields(): SelectionFields {
  return {
    selection: null,
    hoveredSelection: null,
    selectedTrackIds: [],
    boxPreviewTrackIds: [],
    selectedTrackDef: null,
    selectedSceneryIds: [],
    selectedStructures: [],
    editingSceneryPointsId: null,
    sceneryTool: null,
    sceneryPreview: null,
  };
}

export function initialInteraction(sensorAddress: SensorAddress | null = null): InteractionFields {
  return {
    ...initialSelectionFields(),
    flow: null,
    draft: initialDraft(sensorAddress),
    pathEdit: null,
    isSelectionDirty: false,
  };
}

export function initialEditState(): EditState {
  return {
    ...initialInteraction(),
    appMode: 'Edit',
    execMode: 'Simulation',
    isSceneryShown: true,
    projectMetadata: null,
  };
}

export const useEditStore = create<EditState>(() => initialEditState());

export const selectIsEditMode = (state: EditState) => state.appMode === 'Edit';
export const selectCreationMode = (state: EditState) => creationModeOf(state.flow);
/** The hovered thing's id when it is of `type`, else null: a view of one kind wakes only when that kind's hover changes. */
export const hoveredIdOf = (state: EditState, type: SelectionKind): number | null => {
  const hovered = state.hoveredSelection;
  return hovered !== null && hovered.type === type && typeof hovered.id === 'number' ? hovered.id : null;
};
export const selectPathEditingTrackId = (state: EditState) => state.pathEdit?.trackId ?? null;

/** Set while a flexible track's handle is being dragged; read by event handlers, never rendered. */
export const flexDragInProgressRef = { current: false };
