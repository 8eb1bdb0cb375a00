import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  ChevronDown,
  ChevronRight,
  CircleCheck,
  Cpu,
  Gamepad2,
  HardDrive,
  ListTree,
  MemoryStick,
  MonitorSmartphone,
  Power,
  Sparkles,
  Trash2,
  TriangleAlert,
  type LucideIcon,
} from 'lucide-react';
import { api } from '../lib/api';
import { cachedFetch } from '../lib/cache';
import { errorText } from '../lib/errors';
import {
  cleanableBytes,
  findingAction,
  headerTitle,
  machineLine,
  memoryPercent,
  orderFindings,
  shownGpu,
} from '../lib/dashboard';
import { formatBytes, formatNumber, formatPercent, formatRate, NOT_AVAILABLE } from '../lib/format';
import { usePollResource } from '../lib/hooks';
import { riskLabels, severityLabels } from '../lib/labels';
import { backgroundApps } from '../lib/processes';
import type { CleanupScanEntry, Finding, GameLibrary, MetricSample, StartupEntry } from '../lib/wire';
import { useLiveSelector, useThrottledSamples, type LiveFeed } from '../shell/LiveFeed';
import type { PageProps } from '../shell/pageProps';
import { Sparkline } from '../ui/charts';
import { Badge, Button, cx, toneBg } from '../ui/kit';

export function MetricTile({
  icon: Icon,
  label,
  value,
  sub,
  spark,
  onClick,
}: {
  icon: LucideIcon;
  label: string;
  value: ReactNode;
  sub: ReactNode;
  spark: ReactNode;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      title="Abrir em Monitoramento"
      // Its figures change every second: contained, a change lays out and
      // repaints this tile alone.
      className="flex min-w-0 grow basis-[calc(50%-1rem)] flex-col rounded-xl border border-line bg-surface p-4 text-left transition-colors [contain:content] hover:border-accent 2xl:basis-[calc(25%-1rem)]"
    >
      <div className="flex items-center gap-2 text-xs text-muted">
        <Icon size={15} aria-hidden />
        {label}
      </div>
      <div className="tabular mt-1 text-2xl font-semibold">{value}</div>
      <div className="mt-2">{spark}</div>
      <div className="mt-1 truncate text-xs text-muted">{sub}</div>
    </button>
  );
}

export function ShortcutTile({
  icon: Icon,
  title,
  value,
  onClick,
}: {
  icon: LucideIcon;
  title: string;
  value: ReactNode;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex min-w-0 items-center gap-3 rounded-xl border border-line bg-surface p-3 text-left transition-colors hover:border-accent"
    >
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-accent-soft text-accent">
        <Icon size={18} aria-hidden />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-medium">{title}</span>
        <span className="block truncate text-xs text-muted">{value}</span>
      </span>
      <ChevronRight size={16} className="shrink-0 text-muted" aria-hidden />
    </button>
  );
}

export function FindingItem({ d, go }: { d: Finding; go: PageProps['go'] }) {
  const [open, setOpen] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const action = findingAction(d.rule);
  const sev = severityLabels[d.severity] ?? severityLabels.info;
  const risk = riskLabels[d.risk];
  return (
    <li className="border-b border-line last:border-b-0">
      <div className="flex items-center gap-3 py-3">
        <span role="img" aria-label={sev.label} title={sev.label} className={cx('h-2.5 w-2.5 shrink-0 rounded-full', toneBg[sev.tone])} />
        <div className="min-w-0 flex-1 cursor-pointer" onClick={() => setOpen((o) => !o)}>
          <div className="truncate text-sm font-medium">{d.title}</div>
          <div className="truncate text-xs text-muted">{d.component ?? d.problem}</div>
        </div>
        {action && (
          <Button
            onClick={() => {
              setActionError(null);
              if ('powerSettings' in action)
                api.openPowerSettings().catch((e: unknown) => setActionError(errorText(e)));
              else go(action.page, action.intent ?? null);
            }}
          >
            {action.label}
          </Button>
        )}
        <button
          type="button"
          aria-label={open ? 'Ocultar detalhes' : 'Ver detalhes'}
          title={open ? 'Ocultar detalhes' : 'Ver detalhes'}
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
          className="rounded-md p-1 text-muted hover:bg-surface-2 hover:text-fg"
        >
          <ChevronDown size={16} aria-hidden className={cx('transition-transform', open && 'rotate-180')} />
        </button>
      </div>
      {actionError && (
        <p role="alert" className="selectable pb-3 pl-5.5 text-sm text-danger">
          {actionError}
        </p>
      )}
      {open && (
        <div className="selectable space-y-2 pb-4 pl-5.5 text-sm">
          <p>{d.problem}</p>
          <p className="tabular text-xs text-muted">{d.metric}</p>
          <p>Recomendado: {d.action}</p>
          <p className="text-xs text-muted">{d.impact}</p>
          <div className="flex flex-wrap gap-1.5">
            {risk && <Badge tone={risk.tone}>{risk.label}</Badge>}
            {d.requires_admin && <Badge tone="warn">Requer admin</Badge>}
            <Badge>{d.reversible ? 'Reversível' : 'Não reversível'}</Badge>
          </div>
          <p>
            <strong>Por quê: </strong>
            {d.reason}
          </p>
        </div>
      )}
    </li>
  );
}

function useCached<T>(key: string, ttl: number, loader: () => Promise<T>): T | undefined {
  const [value, setValue] = useState<T | undefined>(undefined);
  // Read once at opening: a later loader or key does not read again.
  const first = useRef({ key, ttl, loader });
  useEffect(() => {
    let alive = true;
    const { key: k, ttl: t, loader: l } = first.current;
    cachedFetch(k, t, l).then(
      (v) => {
        if (alive) setValue(v);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return value;
}

const PENDING = '…';
const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);
const NO_NOTES: string[] = [];

// A figure of the newest sample, as the text a tile shows; its reader
// re-renders only when that text changes.
function LiveText({ select }: { select: (feed: LiveFeed) => string }) {
  return <>{useLiveSelector(select)}</>;
}

// A tile's trend: the samples at most once per 2 s.
function LiveSpark({
  get,
  max,
  color,
}: {
  get: (s: MetricSample) => number | null | undefined;
  max?: number;
  color: string;
}) {
  const samples = useThrottledSamples(2000);
  const values = useMemo(() => samples.map(get), [samples, get]);
  return <Sparkline values={values} max={max} color={color} />;
}

const cpuOf = (s: MetricSample) => s.cpu;
const ramOf = (s: MetricSample) => s.ram_used;
const gpuOf = (s: MetricSample) => s.gpu;
const diskOf = (s: MetricSample) => s.disk_active;

const cpuValue = (f: LiveFeed) => (f.latest ? formatPercent(f.latest.cpu) : PENDING);
const cpuSub = (f: LiveFeed) =>
  f.latest && f.latest.cpu_mhz !== null && f.latest.cpu_mhz !== undefined ? `${formatNumber(f.latest.cpu_mhz / 1000)} GHz` : '';
const memValue = (f: LiveFeed) => (f.latest ? formatPercent(memoryPercent(f.latest.ram_used, f.info?.ram_total)) : PENDING);
const memSub = (f: LiveFeed) => (f.latest ? `${formatBytes(f.latest.ram_avail)} livres` : '');
const gpuValue = (f: LiveFeed) => (f.latest ? formatPercent(f.latest.gpu) : PENDING);
const gpuSub = (f: LiveFeed) => {
  const gpu = shownGpu(f.info?.gpus);
  return gpu ? gpu.name.replace(/\(R\)/g, '') : NOT_AVAILABLE;
};
const diskValue = (f: LiveFeed) => (f.latest ? formatPercent(f.latest.disk_active) : PENDING);
const diskSub = (f: LiveFeed) => {
  const systemDisk = f.info?.disks.find((d) => d.is_system);
  if (systemDisk) return `${formatBytes(systemDisk.free)} livres em ${systemDisk.mount.replace(/\\/g, '')}`;
  if (f.latest) return formatRate((f.latest.disk_read ?? 0) + (f.latest.disk_write ?? 0));
  return '';
};

function RecoveryNotes() {
  const notes = useLiveSelector((f) => f.status?.recovery_notes ?? NO_NOTES, sameList);
  if (notes.length === 0) return null;
  return (
    <div className="selectable rounded-xl border border-warn/40 bg-warn-soft p-3 text-sm text-warn">
      {notes.map((n, i) => (
        <div key={i}>{n}</div>
      ))}
    </div>
  );
}

function MetricTiles({ go }: { go: PageProps['go'] }) {
  const ramTotal = useLiveSelector((f) => f.info?.ram_total || undefined);
  const open = useCallback(() => go('monitoring'), [go]);
  return (
    // Two tiles a line (four on very wide windows) in wrapping flex lines, not
    // a grid: WebKitGTK lays out and repaints a whole grid item when anything
    // in it changes, where a flex line repaints the changed figure alone. The
    // basis leaves room for the gaps; growing fills the line in equal parts.
    <div className="flex flex-wrap gap-4">
      <MetricTile
        icon={Cpu}
        label="CPU"
        value={<LiveText select={cpuValue} />}
        sub={<LiveText select={cpuSub} />}
        spark={<LiveSpark get={cpuOf} max={100} color="var(--chart-1)" />}
        onClick={open}
      />
      <MetricTile
        icon={MemoryStick}
        label="Memória"
        value={<LiveText select={memValue} />}
        sub={<LiveText select={memSub} />}
        spark={<LiveSpark get={ramOf} max={ramTotal} color="var(--chart-3)" />}
        onClick={open}
      />
      <MetricTile
        icon={MonitorSmartphone}
        label="GPU"
        value={<LiveText select={gpuValue} />}
        sub={<LiveText select={gpuSub} />}
        spark={<LiveSpark get={gpuOf} max={100} color="var(--chart-2)" />}
        onClick={open}
      />
      <MetricTile
        icon={HardDrive}
        label="Disco"
        value={<LiveText select={diskValue} />}
        sub={<LiveText select={diskSub} />}
        spark={<LiveSpark get={diskOf} max={100} color="var(--chart-4)" />}
        onClick={open}
      />
    </div>
  );
}

// Polls the process list on its own, so that its answers repaint this tile only.
function BackgroundShortcut({ go }: { go: PageProps['go'] }) {
  const processes = usePollResource(api.processes, 10_000);
  const bg = useMemo(() => (processes.data ? backgroundApps(processes.data) : null), [processes.data]);
  let value = PENDING;
  if (bg) value = bg.length > 0 ? `${bg.length} apps · ${formatBytes(bg.reduce((s, g) => s + g.mem, 0))}` : 'Nenhum relevante';
  return <ShortcutTile icon={ListTree} title="Segundo plano" value={value} onClick={() => go('processes', 'background')} />;
}

function Shortcuts({ go }: { go: PageProps['go'] }) {
  const scan = useCached<CleanupScanEntry[]>('cleanup-scan', 600_000, api.cleanupScan);
  const startup = useCached<StartupEntry[]>('startup', 300_000, api.startupList);
  const games = useCached<GameLibrary>('games', 600_000, api.games)?.games;

  let cleanupValue = 'Calculando…';
  if (scan) {
    const b = cleanableBytes(scan);
    cleanupValue = b > 0 ? `${formatBytes(b)} liberáveis` : 'Nada a limpar';
  }
  let gamesValue = PENDING;
  if (games) gamesValue = games.length > 0 ? `${games.length} jogos` : 'Adicionar um jogo';
  const startupValue = startup ? `${startup.filter((e) => e.enabled).length} apps ativos` : PENDING;

  return (
    <section aria-labelledby="dash-shortcuts">
      <h2 id="dash-shortcuts" className="mb-2 text-xs font-semibold tracking-wide text-muted uppercase">
        Ações rápidas
      </h2>
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <ShortcutTile icon={Trash2} title="Limpeza" value={cleanupValue} onClick={() => go('cleanup')} />
        <BackgroundShortcut go={go} />
        <ShortcutTile icon={Gamepad2} title="Game Booster" value={gamesValue} onClick={() => go('game')} />
        <ShortcutTile icon={Power} title="Inicialização" value={startupValue} onClick={() => go('startup')} />
      </div>
    </section>
  );
}

function MachineLine() {
  return <>{useLiveSelector((f) => machineLine(f.info))}</>;
}

export function DashboardPage({ go }: PageProps) {
  const diagnostics = usePollResource(api.diagnostics, 15_000);
  const findings = diagnostics.data;
  const attention = findings ? findings.filter((f) => f.severity !== 'info').length : 0;

  return (
    <div className="space-y-6">
      <RecoveryNotes />

      <header className="flex flex-wrap items-center justify-between gap-4">
        <div className="flex min-w-0 items-center gap-3">
          {findings === undefined ? (
            <span className="h-9 w-9 shrink-0 rounded-full bg-surface-2" aria-hidden />
          ) : attention > 0 ? (
            <TriangleAlert size={36} className="shrink-0 text-warn" aria-hidden />
          ) : (
            <CircleCheck size={36} className="shrink-0 text-ok" aria-hidden />
          )}
          <div className="min-w-0">
            <h1 className="text-xl font-semibold">{headerTitle(findings)}</h1>
            <p className="truncate text-sm text-muted">
              <MachineLine />
            </p>
          </div>
        </div>
        <Button variant="primary" onClick={() => go('quick', 'autostart')}>
          <Sparkles size={16} aria-hidden />
          Otimizar agora
        </Button>
      </header>

      <MetricTiles go={go} />
      <Shortcuts go={go} />

      {findings && findings.length > 0 && (
        <section aria-labelledby="dash-findings" className="rounded-xl border border-line bg-surface px-4 py-2">
          <h2 id="dash-findings" className="pt-2 text-base font-semibold">
            Recomendações
          </h2>
          <ul>
            {orderFindings(findings).map((f, i) => (
              <FindingItem key={`${f.rule}-${f.pid ?? `#${i}`}`} d={f} go={go} />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
