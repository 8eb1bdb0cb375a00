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
