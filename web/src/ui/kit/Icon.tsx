// The page's line icons: lucide's drawings (24 × 24 grid, stroke 2, round caps
// and joins, in the current text colour), named by what they mean here. The
// locomotive function icons are the names that projects store.

import {
  ArrowDownNarrowWide,
  Layers,
  Pause,
  ArrowUpNarrowWide,
  AudioLines,
  Bell,
  BookOpen,
  ChevronLeft,
  CircleCheck,
  Cpu,
  Gauge,
  Sparkles,
  Building2,
  Check,
  Copy,
  ChevronDown,
  ChevronRight,
  ClipboardList,
  CircleDot,
  DoorClosed,
  DoorOpen,
  Download,
  Droplets,
  Eye,
  EyeOff,
  Maximize,
  Maximize2,
  Minimize2,
  PictureInPicture2,
  Printer,
  RotateCcw,
  Target,
  Zap,
  Ellipsis,
  Circle,
  Fan,
  Fence,
  FilePlus,
  FolderOpen,
  Flashlight,
  GripVertical,
  Info,
  LayoutGrid,
  Library,
  Lightbulb,
  Megaphone,
  MessageSquare,
  Mic,
  Milestone,
  Moon,
  Music,
  PanelLeftClose,
  PanelLeftOpen,
  Pencil,
  Play,
  Plus,
  Power,
  Radar,
  RefreshCw,
  Route,
  Save,
  Settings,
  Speaker,
  Split,
  Square,
  Sun,
  TrainFront,
  TramFront,
  Trash2,
  TreePine,
  TriangleAlert,
  Turtle,
  Wind,
  X,
  type LucideIcon,
  Equal,
  Mountain,
  Shovel,
  Waves,
} from 'lucide-react';
import { memo } from 'react';

/** The icon names a locomotive function record stores. */
export const FUNCTION_ICONS: Record<string, LucideIcon> = {
  Lightbulb,
  Sun,
  Moon,
  Speaker,
  Play,
  Power,
  Bell,
  Whistle: Music,
  Steam: Wind,
  Fan,
  Lights: Flashlight,
  Horn: Megaphone,
  HighHorn: ArrowUpNarrowWide,
  LowHorn: ArrowDownNarrowWide,
  TwoToneHorn: AudioLines,
  Tortoise: Turtle,
  CloseDoors: DoorClosed,
  OpenDoors: DoorOpen,
};

const ICONS = {
  info: Info,
  warning: TriangleAlert,
  bin: Trash2,
  close: X,
  check: Check,
  chevronDown: ChevronDown,
  chevronRight: ChevronRight,
  grip: GripVertical,
  hide: EyeOff,
  add: Plus,
  locomotive: TrainFront,
  train: TramFront,
  block: Square,
  turnout: Split,
  sensor: Radar,
  baseboard: LayoutGrid,
  library: Library,
  scenery: TreePine,
  travel: Route,
  collapse: PanelLeftClose,
  expand: PanelLeftOpen,
  buildings: Building2,
  vegetation: TreePine,
  roads: Milestone,
  fences: Fence,
  water: Droplets,
  dot: CircleDot,
  eye: Eye,
  fit: Maximize,
  lightning: Zap,
  moon: Moon,
  sun: Sun,
  ellipsis: Ellipsis,
  ring: Circle,
  newFile: FilePlus,
  open: FolderOpen,
  save: Save,
  settings: Settings,
  refresh: RefreshCw,
  target: Target,
  stop: Square,
  reset: RotateCcw,
  detach: PictureInPicture2,
  reattach: PanelLeftOpen,
  enlarge: Maximize2,
  shrink: Minimize2,
  message: MessageSquare,
  mic: Mic,
  download: Download,
  list: ClipboardList,
  printer: Printer,
  edit: Pencil,
  duplicate: Copy,
  layers: Layers,
  pause: Pause,
  play: Play,
  terrainRaise: Mountain,
  terrainDig: Shovel,
  terrainSmooth: Waves,
  terrainFlatten: Equal,
  assistant: Sparkles,
  back: ChevronLeft,
  book: BookOpen,
  gauge: Gauge,
  hardware: Cpu,
  done: CircleCheck,
} satisfies Record<string, LucideIcon>;

export type IconName = keyof typeof ICONS;

/**
 * Every named icon's drawing, once per page (the frame mounts it): an icon then
 * costs the browser two elements rather than a dozen, which a side bar with a
 * thousand cards feels.
 */
export const IconSprite = memo(function IconSprite() {
  return (
    <svg className="fvu-icon-sprite" aria-hidden="true" width="0" height="0">
      {Object.entries(ICONS).map(([name, Drawing]) => (
        <symbol key={name} id={`fvi-${name}`} viewBox="0 0 24 24">
          <Drawing />
        </symbol>
      ))}
    </svg>
  );
});

export function Icon({ name, size = 14, className }: { name: IconName; size?: number; className?: string }) {
  return (
    <svg className={className ? `fvu-icon ${className}` : 'fvu-icon'} width={size} height={size} aria-hidden="true" data-icon={name}>
      <use href={`#fvi-${name}`} />
    </svg>
  );
}

/** A locomotive function's icon; an unknown or missing name shows the lightbulb. */
export function FunctionIcon({ name, size = 14 }: { name: string | null | undefined; size?: number }) {
  const Drawing = (name && Object.hasOwn(FUNCTION_ICONS, name) ? FUNCTION_ICONS[name] : undefined) ?? Lightbulb;
  return <Drawing size={size} aria-hidden="true" data-icon={name && Object.hasOwn(FUNCTION_ICONS, name) ? name : 'Lightbulb'} />;
}
