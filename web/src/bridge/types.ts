// Shapes of the back end's records as the page reads and sends them. Records
// the page only stores and hands on keep an open index signature, so a field
// the back end adds does not break a read.

export type InteractionMode = 'Edit' | 'Manual' | 'Auto';
export type ExecutionMode = 'Normal' | 'Simulation';
export type Scale = 'HO' | 'N' | 'Z';
export type Vendor = 'Fleischmann' | 'Maerklin' | 'Jouef' | 'Peco' | 'Rokuhan' | 'Generic';
export type LengthUnit = 'Mm' | 'Inch' | 'M';
export type SpeedUnitSetting = 'Percent' | 'KmH' | 'MpH' | 'SpeedSteps' | 'MmS';
export type BlockSide = 'Start' | 'End';
export type ActuatorKind = 'Binary' | 'Discrete' | 'Mapping';
export type TrainStatus = 'Running' | 'Stopped' | 'OffNetwork' | { Derailed: string };

/** A user-facing message: a translation key with named parameters. */
export interface I18nMessage {
  key: string;
  params?: Record<string, unknown>;
}

/** What a failed command rejects with: a plain text or a message. */
export type CommandError = string | I18nMessage;

export interface Entity {
  id: number;
  [key: string]: unknown;
}

export interface EntityCollection<T = unknown> {
  next_id: number;
  entities: Record<string, T>;
}

export interface Point {
  x: number;
  y: number;
}

export interface PortReference {
  track: number;
  port: number;
}

export interface NetworkPosition {
  track_id: number;
  path_id: number;
  abscissa: number;
}

export type SensorAddress =
  | { type: 'Zeno'; node: number; pin: number }
  | { type: 'RBus'; address: number; input: number }
  | { type: 'S88'; module: number; port: number }
  | { type: 'RS'; module: number; input: number };

export type VehicleRepresentation = { type: 'Default'; color: string } | { type: 'Glb'; model: string };

export type Vehicle =
  | { type: 'Locomotive'; id: number; reversed: boolean }
  | { type: 'Wagon'; representation: VehicleRepresentation; length_mm: number; triggers_sensors: boolean };

export interface VehiclePlacement {
  position: NetworkPosition;
  forward_direction: boolean;
  length_mm: number;
}

export interface LocoFunction {
  [key: string]: unknown;
}

export interface CalibrationEntry {
  dcc_step: number;
  mm_s: number;
}

export interface LocomotiveView extends Entity {
  name: string;
  address: number;
  max_speed: number;
  scale: string;
  speed: number;
  target_speed: number;
  acceleration: number;
  position: NetworkPosition;
  forward_direction: boolean;
  status: TrainStatus;
  reversed_in_train: boolean;
  position_lost: boolean;
  grade_factor: number;
}

export interface TrainView extends Entity {
  name: string;
  composition: Vehicle[];
  length_mm: number;
  vehicles: VehiclePlacement[];
  front: NetworkPosition;
  status: TrainStatus;
  overhangs_block: boolean;
  position_lost: boolean;
  cruise_speed: number | null;
}

export interface TrackInstance extends Entity {
  vendor: Vendor;
  reference: string;
  position: Point;
  rotation: number;
  active_path_id: number;
}

export interface TrackDefinition {
  id: number;
  vendor: Vendor;
  reference: string;
  label: string;
  track_type: string;
  ports: number[];
  paths: number[];
  scale: Scale | null;
  series: string | null;
  [key: string]: unknown;
}

export interface DefinitionPort {
  id: number;
  label: string;
  position: Point;
  rotation: number;
}

export interface DefinitionPath {
  id: number;
  from_port: number;
  to_port: number;
  length: number;
  [key: string]: unknown;
}

export interface FlexNode {
  position: Point;
  left_handle?: Point | null;
  right_handle?: Point | null;
}

export interface ConnectivityIssue {
  track_id: number;
  port_id: number;
  suggested_port_id: number | null;
  message: string;
}

export interface CameraState {
  is_3d: boolean;
  position: [number, number, number];
  target: [number, number, number];
  zoom: number;
}

export interface FloatingLocomotiveState {
  id: number;
  position: Point;
}

export interface LogEntry {
  id: number;
  timestamp: string;
  severity: 'Info' | 'Warning' | 'Error' | 'Debug';
  key: string;
  params: Record<string, string>;
  message?: string | null;
  source: string;
}

export interface SkippedTrack {
  id: number;
  vendor: string;
  reference: string;
}

export interface ProjectMetadata {
  id: string;
  name: string;
  scale: string;
  unit: string;
  speed_unit?: string;
  auto_speed?: number;
  diverging_speed?: number;
  max_grade?: number;
  max_grade_change?: number;
  min_flex_radius?: number;
  last_saved?: number | null;
  version?: string;
}

/** A point of a scenery line or outline, in the object's frame (mm); z is a height. */
export interface SceneryPoint {
  x: number;
  y: number;
  z?: number;
}

export type RoofShape = 'Flat' | 'Gable' | 'Hip';
export type TreeVariant = 'Conifer' | 'Deciduous' | 'Poplar' | 'Bush';
export type RoadLine = 'None' | 'Dashed' | 'Solid';
export type FenceStyle = 'Wood' | 'Picket' | 'Wire' | 'Wall' | 'Hedge';
export type StructureKind = 'Embankment' | 'Piers' | 'Viaduct' | 'Cutting' | 'Tunnel' | 'None';

/** What a scenery object is, tagged by "type"; sizes in model mm. */
export type SceneryKind =
  | {
      type: 'House';
      width: number;
      depth: number;
      floors: number;
      floor_height: number;
      roof: RoofShape;
      roof_pitch: number;
      wall_color: string;
      roof_color: string;
    }
  | { type: 'Tree'; variant: TreeVariant; height: number; color: string; seed?: number }
  | {
      type: 'Forest';
      outline: SceneryPoint[];
      density: number;
      variants: TreeVariant[];
      min_height: number;
      max_height: number;
      seed?: number;
    }
  | {
      type: 'Road';
      points: SceneryPoint[];
      width: number;
      color?: string;
      smooth?: boolean;
      center_line?: RoadLine;
      edge_lines?: boolean;
    }
  | { type: 'Fence'; points: SceneryPoint[]; style: FenceStyle; height: number; post_spacing: number }
  | { type: 'River'; points: SceneryPoint[]; width: number; depth: number; color: string; smooth?: boolean }
  | { type: 'Lake'; outline: SceneryPoint[]; depth: number; color: string; smooth?: boolean };

export type SceneryKindType = SceneryKind['type'];

/** A placed scenery object; "name", altitude 0 and on_terrain false are left out when pushed. */
export interface SceneryObject {
  id: number;
  name?: string | null;
  position: Point;
  rotation?: number;
  altitude?: number | null;
  on_terrain?: boolean;
  kind: SceneryKind;
}

export interface SceneryReply {
  objects?: EntityCollection;
  terrain?: unknown;
  structures?: unknown;
}

/** The board's shape it was made from; corners come from it (lib/baseboard.ts). */
export type BaseboardTemplate =
  | { type: 'Rectangle'; origin: Point; width: number; depth: number }
  | { type: 'L'; origin: Point; width: number; depth: number; x_arm: number; y_arm: number; orientation: number }
  | { type: 'U'; origin: Point; width: number; depth: number; arm: number; base: number; orientation: number };

/** The supporting board: corners (mm, counter-clockwise), its margin and one margin per edge (null: the board's). */
export interface Baseboard {
  outline: Point[];
  template?: BaseboardTemplate | null;
  margin?: number | null;
  edge_margins: (number | null)[];
}

/** A record the page passes through without reading it yet. */
export type OpaqueRecord = Record<string, unknown>;

export interface PortRef {
  track: number;
  port: number;
}

export interface Block extends Entity {
  name: string;
  from: PortRef;
  to: PortRef;
  reserved_by?: number | null;
  occupied: boolean;
}

export interface Sensor extends Entity {
  block_id?: number | null;
  state: boolean;
}

export type LimitSource = { type: 'Track' | 'Block' | 'Diverging' | 'DivergingTrack'; id: number };

export type AutoSpeedCause =
  | { type: 'Project' }
  | { type: 'Train' }
  | { type: 'Locomotive'; id: number }
  | { type: 'Limit'; source: LimitSource; ahead: boolean };

export interface AutoSpeed {
  speed: number;
  cause: AutoSpeedCause;
  cruise: number;
}

/** The paper a printed plan is laid out for (argument of print_window). */
export interface PageSetup {
  paper: string;
  width_mm: number;
  height_mm: number;
  landscape: boolean;
  margin_mm: number;
}

export interface BomCut {
  track_id: number;
  length_mm: number;
  part: number;
  parts: number;
}

export interface BomBar {
  cuts: BomCut[];
  offcut_mm: number;
}

export interface BomTrackLine {
  vendor: string;
  reference: string;
  label: string;
  series?: string | null;
  track_type: 'Fixed' | 'Turnout' | 'Flexible' | string;
  quantity_to_buy: number;
  pieces: number;
  cut_pieces: number;
  total_length_mm?: number | null;
  nominal_length_mm?: number | null;
  cutting_plan?: BomBar[] | null;
}

export interface BomLocomotiveLine {
  id: number;
  name: string;
  address: number;
  model?: string | null;
  length_mm: number;
}

export interface BomWagonLine {
  model?: string | null;
  color?: string | null;
  length_mm: number;
  triggers_sensors: boolean;
  trains: string[];
  quantity: number;
}

/** The shopping list of the layout (get_bill_of_materials). */
export interface BillOfMaterials {
  tracks: BomTrackLine[];
  locomotives: BomLocomotiveLine[];
  wagons: BomWagonLine[];
}
