import type { ProcessEntry } from '../wire';

const MiB = 1024 * 1024;
export { MiB };

let nextPid = 1000;

// A process row with harmless defaults: a readable user app without window.
export function proc(over: Partial<ProcessEntry> & { name: string }): ProcessEntry {
  const pid = over.pid ?? nextPid++;
  return {
    parent: null,
    exe: `C:\\Apps\\${over.name}`,
    start_time: 1_700_000_000_000 + pid,
    cpu: 0,
    cpu_avg: 0,
    mem: 10 * MiB,
    disk_read: 0,
    disk_write: 0,
    gpu: null,
    has_window: false,
    category: 'user',
    protected_reason: null,
    user_protected: false,
    in_optimize_list: false,
    ...over,
    pid,
  };
}
