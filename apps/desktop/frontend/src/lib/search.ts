// Accent-free, case-free matching for the command palette: "otimizacao"
// finds "Otimização rápida".

export function searchFold(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function queryWords(query: string): string[] {
  return searchFold(query)
    .split(/\s+/)
    .filter((w) => w !== '');
}

export interface Searchable {
  group: string;
  label: string;
  keywords?: string;
}

// Keeps the items' order, except that inside one group the items whose label
// alone holds every word come first. Groups stay where their first match is.
export function rankItems<T extends Searchable>(items: readonly T[], query: string): T[] {
  const words = queryWords(query);
  if (words.length === 0) return [...items];
  const hasAll = (text: string) => words.every((w) => text.includes(w));
  const groups = new Map<string, { strong: T[]; weak: T[] }>();
  for (const item of items) {
    const label = searchFold(item.label);
    if (!hasAll(`${label} ${searchFold(item.keywords ?? '')}`)) continue;
    let g = groups.get(item.group);
    if (!g) groups.set(item.group, (g = { strong: [], weak: [] }));
    (hasAll(label) ? g.strong : g.weak).push(item);
  }
  return [...groups.values()].flatMap((g) => [...g.strong, ...g.weak]);
}
