import type { PageId } from '../lib/labels';
import type { Settings, SettingsChange } from '../lib/wire';

// What the shell hands every page. Kept apart from the layout, which imports
// the pages, so a page's import of it leads back to no page.
export interface PageProps {
  go: (page: PageId, intent?: string | null) => void;
  intent: string | null;
  // Grows with every navigation, so a page sees a repeated intent (the tray
  // asking for the same view again) as a new request.
  intentSeq: number;
  settings: Settings;
  // Changes the one field named (the theme or the language), over what is
  // stored, so that another window's change of the other is kept.
  setSettings: (change: SettingsChange) => void;
  // Why the stored settings could not be read (the defaults are shown), else null.
  settingsError?: string | null;
  // Why the last change of the theme or language was not stored (the
  // controls went back to what is stored), else null.
  settingsSaveError?: string | null;
  // Reads the stored settings again (after their way back was taken).
  reloadSettings?: () => void;
}
