import { STORED_DOCUMENT_UNREADABLE, type StoredDocumentName } from './wire';

// Every error shown to the user goes through here: the core rejects with its
// error text, the browser with Error objects, anything else is shown as JSON.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

// The core's answer to the file dialog when it has no window to show one in
// (headless, or the page opened in a browser): the page then asks for the path
// as text.
export const NO_DIALOG_WINDOW = 'sem janela para o diálogo de arquivos';

// The stored document an error says cannot be read, if it says so.
export function unreadableDocument(error: string | null | undefined): StoredDocumentName | null {
  if (!error) return null;
  for (const [name, text] of Object.entries(STORED_DOCUMENT_UNREADABLE) as [StoredDocumentName, string][])
    if (error.includes(`${text} (`)) return name;
  return null;
}
