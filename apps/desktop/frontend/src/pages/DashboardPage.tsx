import { useEffect, useMemo, useState, type ReactNode } from 'react';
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
import { pollResource, throttleValue } from '../lib/hooks';
import { riskLabels, severityLabels } from '../lib/labels';
import { backgroundApps } from '../lib/processes';
import type { CleanupScanEntry, Finding, MetricSample, StartupEntry } from '../lib/types';
import { useLiveFeed } from '../shell/LiveFeed';
import type { PageProps } from '../shell/MainLayout';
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
      className="flex min-w-0 flex-col rounded-xl border border-line bg-surface p-4 text-left transition-colors hover:border-accent"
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
              if ('powerSettings' in action) api.openPowerSettings().catch(() => {});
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
  useEffect(() => {
    let alive = true;
    cachedFetch(key, ttl, loader).then(
      (v) => {
        if (alive) setValue(v);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
    // Read once at opening.
  }, []);
  return value;
}

function values(samples: readonly MetricSample[], get: (s: MetricSample) => number | null | undefined) {
  return samples.map(get);
}

export function DashboardPage({ go }: PageProps) {
  const { samples, latest, info, status } = useLiveFeed();
  const diagnostics = pollResource(api.diagnostics, 15_000);
  const processes = pollResource(api.processes, 10_000);
  const scan = useCached<CleanupScanEntry[]>('cleanup-scan', 600_000, api.cleanupScan);
  const startup = useCached<StartupEntry[]>('startup', 300_000, api.startupList);
  const games = useCached<unknown[]>('games', 600_000, api.games);
  const spark = throttleValue(samples, 2000);

  const gpu = shownGpu(info?.gpus);
  const ramTotal = info?.ram_total || undefined;
  const memPct = memoryPercent(latest?.ram_used, info?.ram_total);
  const systemDisk = info?.disks.find((d) => d.is_system);
  const findings = diagnostics.data;
  const attention = findings ? findings.filter((f) => f.severity !== 'info').length : 0;
  const bg = useMemo(() => (processes.data ? backgroundApps(processes.data) : null), [processes.data]);

  const sparks = useMemo(
    () => ({
      cpu: values(spark, (s) => s.cpu),
      ram: values(spark, (s) => s.ram_used),
      gpu: values(spark, (s) => s.gpu),
      disk: values(spark, (s) => s.disk_active),
    }),
    [spark],
  );

  const pending = '…';
  const open = () => go('monitoring');

  let cleanupValue = 'Calculando…';
  if (scan) {
    const b = cleanableBytes(scan);
    cleanupValue = b > 0 ? `${formatBytes(b)} liberáveis` : 'Nada a limpar';
  }
  let bgValue = pending;
  if (bg) bgValue = bg.length > 0 ? `${bg.length} apps · ${formatBytes(bg.reduce((s, g) => s + g.mem, 0))}` : 'Nenhum relevante';
  let gamesValue = pending;
  if (games) gamesValue = games.length > 0 ? `${games.length} jogos` : 'Adicionar um jogo';
  const startupValue = startup ? `${startup.filter((e) => e.enabled).length} apps ativos` : pending;

  let diskSub = '';
  if (systemDisk) diskSub = `${formatBytes(systemDisk.free)} livres em ${systemDisk.mount.replace(/\\/g, '')}`;
  else if (latest) diskSub = formatRate((latest.disk_read ?? 0) + (latest.disk_write ?? 0));

  const notes = status?.recovery_notes ?? [];
  return (
    <div className="space-y-6">
      {notes.length > 0 && (
        <div className="selectable rounded-xl border border-warn/40 bg-warn-soft p-3 text-sm text-warn">
          {notes.map((n, i) => (
            <div key={i}>{n}</div>
          ))}
        </div>
      )}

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
            <p className="truncate text-sm text-muted">{machineLine(info)}</p>
          </div>
        </div>
        <Button variant="primary" onClick={() => go('quick', 'autostart')}>
          <Sparkles size={16} aria-hidden />
          Otimizar agora
        </Button>
      </header>

      <div className="grid grid-cols-2 gap-4 2xl:grid-cols-4">
        <MetricTile
          icon={Cpu}
          label="CPU"
          value={latest ? formatPercent(latest.cpu) : pending}
          sub={latest && latest.cpu_mhz !== null && latest.cpu_mhz !== undefined ? `${formatNumber(latest.cpu_mhz / 1000)} GHz` : ''}
          spark={<Sparkline values={sparks.cpu} max={100} color="var(--chart-1)" />}
          onClick={open}
        />
        <MetricTile
          icon={MemoryStick}
          label="Memória"
          value={latest ? formatPercent(memPct) : pending}
          sub={latest ? `${formatBytes(latest.ram_avail)} livres` : ''}
          spark={<Sparkline values={sparks.ram} max={ramTotal} color="var(--chart-3)" />}
          onClick={open}
        />
        <MetricTile
          icon={MonitorSmartphone}
          label="GPU"
          value={latest ? formatPercent(latest.gpu) : pending}
          sub={gpu ? gpu.name.replace(/\(R\)/g, '') : NOT_AVAILABLE}
          spark={<Sparkline values={sparks.gpu} max={100} color="var(--chart-2)" />}
          onClick={open}
        />
        <MetricTile
          icon={HardDrive}
          label="Disco"
          value={latest ? formatPercent(latest.disk_active) : pending}
          sub={diskSub}
          spark={<Sparkline values={sparks.disk} max={100} color="var(--chart-4)" />}
          onClick={open}
        />
      </div>

      <section aria-labelledby="dash-shortcuts">
        <h2 id="dash-shortcuts" className="mb-2 text-xs font-semibold tracking-wide text-muted uppercase">
          Ações rápidas
        </h2>
        <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
          <ShortcutTile icon={Trash2} title="Limpeza" value={cleanupValue} onClick={() => go('cleanup')} />
          <ShortcutTile icon={ListTree} title="Segundo plano" value={bgValue} onClick={() => go('processes', 'background')} />
          <ShortcutTile icon={Gamepad2} title="Game Booster" value={gamesValue} onClick={() => go('game')} />
          <ShortcutTile icon={Power} title="Inicialização" value={startupValue} onClick={() => go('startup')} />
        </div>
      </section>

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
