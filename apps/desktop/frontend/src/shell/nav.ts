import {
  Activity,
  Briefcase,
  Gamepad2,
  History,
  LayoutDashboard,
  ListTree,
  Power,
  Settings,
  Trash2,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import type { PageId } from '../lib/labels';

export const pageIcons: Record<PageId, LucideIcon> = {
  dashboard: LayoutDashboard,
  quick: Zap,
  game: Gamepad2,
  processes: ListTree,
  cleanup: Trash2,
  startup: Power,
  business: Briefcase,
  monitoring: Activity,
  history: History,
  settings: Settings,
};

export const navGroups: Array<{ title: string | null; pages: PageId[] }> = [
  { title: null, pages: ['dashboard', 'quick', 'game'] },
  { title: 'Ferramentas', pages: ['processes', 'cleanup', 'startup', 'business'] },
  { title: 'Análise', pages: ['monitoring', 'history'] },
];

// Rounded square, blue-to-violet diagonal, white zigzag ending in an arrow up
// and to the right.
const logoSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">' +
  '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
  '<stop offset="0" stop-color="#3d8bff"/><stop offset="1" stop-color="#7a5cff"/></linearGradient></defs>' +
  '<rect width="64" height="64" rx="14" fill="url(#g)"/>' +
  '<path d="M13 44 L25 31 L33 38 L48 22" fill="none" stroke="#fff" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>' +
  '<path d="M37 21 H49 V33" fill="none" stroke="#fff" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>' +
  '</svg>';

export const appLogo = `data:image/svg+xml,${encodeURIComponent(logoSvg)}`;
