// Records the core sends. Optional figures arrive as null when the machine
// does not have them.

export interface MetricSample {
  t: number;
  cpu?: number | null;
  cpu_mhz?: number | null;
  cpu_perf_limit?: number | null;
  ram_used?: number | null;
  ram_avail?: number | null;
  commit?: number | null;
  commit_limit?: number | null;
  pagefile_pct?: number | null;
  pages_input?: number | null;
  disk_read?: number | null;
  disk_write?: number | null;
  disk_active?: number | null;
  net_rx?: number | null;
  net_tx?: number | null;
  gpu?: number | null;
  vram_used?: number | null;
  temp_c?: number | null;
}

export interface GpuInfo {
  name: string;
  integrated: boolean;
  dedicated_vram: number;
  shared_mem?: number;
  util?: number | null;
}

export interface DiskInfo {
  mount: string;
  name?: string;
  total: number;
  free: number;
  kind?: string | null;
  fs?: string;
  removable: boolean;
  is_system: boolean;
}

export interface SystemInfo {
  hostname?: string | null;
  cpu_name: string;
  physical_cores?: number | null;
  logical_cores: number;
  cpu_base_mhz?: number | null;
  ram_total: number;
  gpus: GpuInfo[];
  disks: DiskInfo[];
  os_name: string;
  os_display_version?: string | null;
  os_build?: string | null;
  uptime_s: number;
  temp_source?: string | null;
}

export interface SelfUsage {
  cpu: number | null;
  mem: number;
  sample_cost_ms: number | null;
  interval_ms: number;
}

export interface AppStatus {
  version: string;
  elevated: boolean;
  data_dir: string;
  logs_dir: string;
  reports_dir: string;
  self_usage: SelfUsage;
  recovery_notes: string[];
}

export type Theme = 'light' | 'dark';
export type Language = 'pt-BR' | 'en';

export interface Settings {
  theme: Theme;
  language: Language;
}

export interface Lists {
  protected: string[];
  optimize: string[];
}

export type ProcessCategory = 'system' | 'service' | 'security' | 'user' | 'own';

export interface ProcessEntry {
  pid: number;
  parent: number | null;
  name: string;
  exe: string | null;
  start_time: number;
  cpu: number;
  cpu_avg: number;
  mem: number;
  disk_read: number;
  disk_write: number;
  gpu: number | null;
  has_window: boolean;
  category: ProcessCategory;
  protected_reason: string | null;
  user_protected: boolean;
  in_optimize_list: boolean;
}

export interface Target {
  pid: number;
  start_time: number;
}

export interface ProcessDetails {
  exe: string | null;
  company: string | null;
  description: string | null;
  signature: string;
  priority: string | null;
  critical: boolean | null;
  session: number | null;
}

export type CloseOutcome =
  | { kind: 'closed'; name: string; graceful: boolean; freed_mem: number }
  | { kind: 'still_running'; name: string; windows: number }
  | { kind: 'no_window'; name: string };

export type Severity = 'info' | 'warning' | 'critical';
export type Risk = 'low' | 'medium' | 'high';

export interface Finding {
  rule: string;
  severity: Severity;
  title: string;
  problem: string;
  component: string | null;
  pid: number | null;
  metric: string;
  impact: string;
  action: string;
  risk: Risk;
  requires_admin: boolean;
  reversible: boolean;
  reason: string;
}

export interface CleanupScanEntry {
  category: string;
  label: string;
  description: string;
  bytes: number;
  needs_confirmation: boolean;
  safe_auto: boolean;
  available: boolean;
  unavailable_reason: string | null;
}

export interface StartupEntry {
  id: string;
  name: string;
  enabled: boolean;
}

export interface NavigatePayload {
  intent: string | null;
  page: string;
}

export interface NotifyPayload {
  title: string;
  body: string;
}
