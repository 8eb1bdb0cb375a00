// The one shell call the page may make besides the commands: the system's
// file-open dialog. The core answers with the chosen path, a list of paths
// (multiple), or null when the user cancelled.
import { invoke } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
}

export const OPEN_DIALOG_CALL = 'plugin:dialog|open';

// The core's answer when it has no window to show a dialog in (headless, or
// the page opened in a browser): the page then asks for the path as text.
export const NO_DIALOG_WINDOW = 'sem janela para o diálogo de arquivos';

export function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>(OPEN_DIALOG_CALL, { options: Object.freeze({ ...options }) });
}
