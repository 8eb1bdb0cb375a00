import type { CleanupScanEntry, PlanAction } from '../wire';

export const MiB = 1024 * 1024;

export function scanRow(over: Partial<CleanupScanEntry> & { category: string }): CleanupScanEntry {
  return {
    label: over.category,
    description: '',
    paths: [],
    files: 10,
    bytes: 10 * MiB,
    min_age_days: 0,
    requires_admin: false,
    needs_confirmation: false,
    safe_auto: true,
    available: true,
    unavailable_reason: null,
    ...over,
  };
}

export function planAction(over: Partial<PlanAction> & { id: string }): PlanAction {
  return {
    kind: { type: 'clean', category: 'user_temp' },
    title: over.id,
    detail: '',
    class: 'safe_auto',
    risk: 'low',
    requires_admin: false,
    reversible: false,
    estimated_bytes: null,
    estimated_mem: null,
    preselected: false,
    ...over,
  };
}
