// The interaction context: the modes as the page last set or heard them, what is
// selected, and the creation and editing flows in progress. The rules that
// change it live in actions/edit.ts.

import { create } from 'zustand';
import type { ExecutionMode, InteractionMode, PortReference, ProjectMetadata } from '../bridge/types';
import type { SensorAddress } from './sensorAddress';

export interface Selection {
  type: string;
  id: number | string;
}

export interface StructureRef {
  key: string;
  [field: string]: unknown;
}

export interface FlexEdit {
  trackId: number;
  path: unknown[];
  connections: { a: PortReference; b: PortReference }[];
}

export interface SelectionFields {
  selection: Selection | null;
  hoveredSelection: Selection | null;
  selectedTrackIds: number[];
  boxPreviewTrackIds: number[];
  selectedTrackDef: unknown;
  selectedSceneryIds: number[];
  selectedStructures: StructureRef[];
  editingSceneryPointsId: number | null;
  sceneryTool: string | null;
  sceneryPreview: unknown;
  creationMode: string | null;
  pathEditingTrackId: number | null;
  blockCreationState: unknown;
  editingBlockId: number | null;
  pendingBlockBoundaries: unknown;
  pendingBlockName: string;
  sensorCreationState: unknown;
  editingSensorId: number | null;
  pendingSensorBoundaries: unknown;
  pendingSensorAddress: SensorAddress | null;
  pendingSensorInverted: boolean;
  pendingSensorBlockId: number | null;
  isLocoPositioning: boolean;
  pendingLocoPosition: unknown;
  locoPositioningForward: boolean;
  editingLocoPosition: unknown;
  isPickingTravelTarget: boolean;
  pickedTravelTarget: unknown;
  hoveredTravelTarget: unknown;
  assigningLocoId: number | null;
  hoveredAssignmentTarget: unknown;
  editingLocoRepresentation: unknown;
  editingLocoScale: string | null;
  editingLocoLengthMm: number | null;
  editingTrainPreview: unknown;
  isSelectionDirty: boolean;
}

export interface EditState extends SelectionFields {
  appMode: InteractionMode;
  execMode: ExecutionMode;
  isSceneryShown: boolean;
  projectMetadata: ProjectMetadata | null;
  flexEdit: FlexEdit | null;
}

export function initialSelectionFields(pendingSensorAddress: SensorAddress | null = null): SelectionFields {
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
    creationMode: null,
    pathEditingTrackId: null,
    blockCreationState: null,
    editingBlockId: null,
    pendingBlockBoundaries: null,
    pendingBlockName: '',
    sensorCreationState: null,
    editingSensorId: null,
    pendingSensorBoundaries: null,
    pendingSensorAddress,
    pendingSensorInverted: false,
    pendingSensorBlockId: null,
    isLocoPositioning: false,
    pendingLocoPosition: null,
    locoPositioningForward: true,
    editingLocoPosition: null,
    isPickingTravelTarget: false,
    pickedTravelTarget: null,
    hoveredTravelTarget: null,
    assigningLocoId: null,
    hoveredAssignmentTarget: null,
    editingLocoRepresentation: null,
    editingLocoScale: null,
    editingLocoLengthMm: null,
    editingTrainPreview: null,
    isSelectionDirty: false,
  };
}

export function initialEditState(): EditState {
  return {
    ...initialSelectionFields(),
    appMode: 'Edit',
    execMode: 'Simulation',
    isSceneryShown: true,
    projectMetadata: null,
    flexEdit: null,
  };
}

export const useEditStore = create<EditState>(() => initialEditState());

export const selectIsEditMode = (state: EditState) => state.appMode === 'Edit';

/** Set while a flexible track's handle is being dragged; read by event handlers, never rendered. */
export const flexDragInProgressRef = { current: false };
