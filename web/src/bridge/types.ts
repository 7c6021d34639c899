// Shapes of the back end's records as the page reads them. Records the page
// only stores and hands on are left open.

export type InteractionMode = 'Edit' | 'Manual' | 'Auto';
export type ExecutionMode = 'Normal' | 'Simulation';

export interface Entity {
  id: number;
  [key: string]: unknown;
}

export interface EntityCollection {
  next_id: number;
  entities: Record<string, unknown>;
}

export interface PortReference {
  track: number;
  port: number;
}

export interface I18nMessageValue {
  key: string;
  params?: Record<string, unknown>;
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
