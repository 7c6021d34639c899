// The side bar's sections: title, icon, category colour, and which creation
// mode their add button starts in which interaction mode.

import type { InteractionMode } from '../../bridge/types';
import type { SectionId } from '../../stores/sidebarItems';
import type { IconName } from '../kit/Icon';

export interface SectionInfo {
  title: string;
  icon: IconName;
  category: string;
  add?: { mode: InteractionMode; creation: string; assist: string };
  /** The assistant's marker of the whole section, when its tours point at it. */
  assist?: string;
}

export const SECTIONS: Record<SectionId, SectionInfo> = {
  locomotives: { title: 'sidebar.locomotives', icon: 'locomotive', category: 'loco', add: { mode: 'Edit', creation: 'locomotive', assist: 'loco-add' } },
  trains: { title: 'sidebar.trains', icon: 'train', category: 'loco', assist: 'trains-section' },
  blocks: { title: 'sidebar.blocks', icon: 'block', category: 'block', add: { mode: 'Edit', creation: 'block', assist: 'block-add' } },
  switches: { title: 'sidebar.switches', icon: 'turnout', category: 'switch', assist: 'switches-section' },
  sensors: { title: 'sidebar.sensors', icon: 'sensor', category: 'sensor', add: { mode: 'Edit', creation: 'sensor', assist: 'sensor-add' } },
  library: { title: 'sidebar.track_library', icon: 'library', category: 'level', assist: 'library' },
  baseboard: { title: 'sidebar.baseboard', icon: 'baseboard', category: 'level' },
  scenery: { title: 'sidebar.scenery', icon: 'scenery', category: 'scenery' },
  travelRequests: { title: 'sidebar.travel_requests', icon: 'travel', category: 'travel', add: { mode: 'Auto', creation: 'travelRequest', assist: 'travel-add' } },
};
