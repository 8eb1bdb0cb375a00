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

// The stored document an error says cannot be read, if it says so.
export function unreadableDocument(error: string | null | undefined): StoredDocumentName | null {
  if (!error) return null;
  for (const [name, text] of Object.entries(STORED_DOCUMENT_UNREADABLE) as [StoredDocumentName, string][])
    if (error.includes(`${text} (`)) return name;
  return null;
}
