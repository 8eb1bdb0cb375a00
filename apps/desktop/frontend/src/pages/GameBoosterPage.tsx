import { useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  AlertTriangle,
  CircleCheck,
  GitCompareArrows,
  Gamepad2,
  Info,
  ListChecks,
  MonitorCog,
  Play,
  Plus,
  Rocket,
  Save,
  Square,
  Trash2,
} from 'lucide-react';
import { api } from '../lib/api';
import { NO_DIALOG_WINDOW, openFileDialog } from '../lib/dialog';
import { errorText } from '../lib/errors';
import { formatBytes, formatNumber, formatPercent, formatUptime, NOT_AVAILABLE, numberFormat } from '../lib/format';
import {
  choiceFor,
  comparableGames,
  compareSessions,
  fixLabel,
  initialChoices,
  launcherLabel,
  profileToSave,
  resolvePair,
  sessionModeLabel,
  sessionOptionLabel,
  sessionsFromRuns,
  sortChecks,
  startOptions,
  type AppChoice,
  type BoostPreview,
  type BoostSession,
  type Game,
  type PairChoice,
  type PreflightCheck,
  type RunRecord,
  type SessionType,
  type Verdict,
} from '../lib/game';
import { pollResource, runAction } from '../lib/hooks';
import type { PageProps } from '../shell/MainLayout';
import { Modal } from '../ui/Modal';
import { Badge, Button, Card, cx, EmptyState, ErrorBanner, InfoRow, PageHeader, SegmentedChoice, Switch } from '../ui/kit';

const INFO =
  'Prepara o computador para jogar: verifica o que limita o desempenho, fecha ou reduz os aplicativos que você escolher, ajusta energia e prioridade com limites seguros e mede a sessão (FPS e frametime quando executado como administrador). Tudo é restaurado quando o jogo fecha. Antivírus, firewall, anti-cheat e arquivos do jogo nunca são tocados.';

const EXE_DIALOG = { multiple: false, directory: false, filters: [{ name: 'Executável', extensions: ['exe'] }] };

const LIVE_NOTE =
  'O monitoramento do Ardentwave reduz a frequência de amostragem durante a sessão. Ao fechar o jogo, tudo é restaurado automaticamente.';
const COMPARE_EMPTY =
  'Jogue duas sessões do mesmo jogo para comparar. Dica: uma “Só medir (referência)” e depois uma com Boost, no mesmo cenário.';
const COMPARE_NOTE =
  'Verde = melhor, vermelho = pior; diferenças abaixo de 2% são ruído de medição. Uso de CPU/GPU não tem lado “melhor”: mais uso de GPU com mais FPS é bom, sem mais FPS não é. Só compare sessões do mesmo cenário, resolução e preset gráfico.';

const ms = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? `${formatNumber(v)} ms` : NOT_AVAILABLE);
const joinOrNone = (list: readonly string[] | null | undefined) => (list && list.length ? list.join(', ') : 'Nenhum');
const modeTone = (mode: string) => (mode === 'baseline' ? 'neutral' : 'accent');

function fpsPair(s: BoostSession): string {
  const fps = s.stats?.fps;
  return fps ? `${formatNumber(fps.fps_avg)} / ${formatNumber(fps.fps_low1)}` : NOT_AVAILABLE;
}

function rounded(v: number | null | undefined, unit: string): string {
  return typeof v === 'number' && Number.isFinite(v) ? `${numberFormat(0, 0).format(Math.round(v))}${unit}` : NOT_AVAILABLE;
}

// The rows of the last line close the card without a rule under them.
function Columns({ children }: { children: ReactNode }) {
  return (
    <div className="grid grid-cols-1 gap-x-6 md:grid-cols-3 md:[&>*:nth-last-child(-n+3)]:border-b-0">{children}</div>
  );
}

// Card titles are set in capitals; the mode keeps its own spelling.
function ModeBadge({ mode }: { mode: string }) {
  return (
    <span className="tracking-normal normal-case">
      <Badge tone={modeTone(mode)}>{sessionModeLabel(mode)}</Badge>
    </span>
  );
}

// ---- pre-flight checks --------------------------------------------------------------------

const levelIcon = {
  ok: <CircleCheck size={16} role="img" aria-label="OK" className="mt-0.5 shrink-0 text-ok" />,
  info: <Info size={16} role="img" aria-label="Informação" className="mt-0.5 shrink-0 text-accent" />,
  warn: <AlertTriangle size={16} role="img" aria-label="Atenção" className="mt-0.5 shrink-0 text-warn" />,
};

export function PreflightChecks({
  checks,
  onFix,
  busy,
}: {
  checks: PreflightCheck[];
  onFix: (c: PreflightCheck) => void;
  busy: string | null;
}) {
  return (
    <ul aria-label="Verificações">
      {sortChecks(checks).map((c) => (
        <li key={c.id} data-check={c.id} className="flex items-start gap-2.5 border-b border-line py-2 last:border-b-0">
          {levelIcon[c.level] ?? levelIcon.info}
          <div className="min-w-0 flex-1">
            <div className={cx('text-sm', c.level === 'ok' ? 'text-muted' : 'font-medium')}>{c.title}</div>
            {c.level !== 'ok' && <div className="mt-0.5 text-xs text-muted">{c.detail}</div>}
          </div>
          {c.fix && (
            <Button variant="ghost" busy={busy === c.id} onClick={() => onFix(c)}>
              {fixLabel(c.fix)}
            </Button>
          )}
        </li>
      ))}
    </ul>
  );
}

// ---- preparation ---------------------------------------------------------------------------

const choiceOptions: Array<{ id: AppChoice; label: string }> = [
  { id: 'keep', label: 'Manter' },
  { id: 'reduce', label: 'Reduzir' },
  { id: 'close', label: 'Fechar' },
];

function SettingRow({ title, note, children }: { title: string; note: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-start justify-between gap-3 py-2">
      <div className="min-w-0">
        <div className="text-sm font-medium">{title}</div>
        <div className="mt-0.5 text-xs text-muted">{note}</div>
      </div>
      <div className="pt-0.5">{children}</div>
    </div>
  );
}

export function BoostSetup({
  p,
  onReload,
  onCancel,
  onStarted,
}: {
  p: BoostPreview;
  onReload: () => Promise<void>;
  onCancel: () => void;
  onStarted: () => void;
}) {
  const [choices, setChoices] = useState(() => initialChoices(p.eligible, p.profile));
  const [type, setType] = useState<SessionType>('boost');
  const [power, setPower] = useState(() => p.profile.power_boost && p.power.available);
  const [priority, setPriority] = useState(() => p.profile.priority_boost);
  const [launch, setLaunch] = useState(() => p.launchable);
  const [saved, setSaved] = useState(false);
  const action = runAction();
  const baseline = type === 'baseline';
  const game = p.game;
  const gfx = p.graphics;

  const setChoice = (name: string, c: AppChoice) =>
    setChoices((prev) => new Map(prev).set(name.toLowerCase(), c));

  const fix = (c: PreflightCheck) => {
    const f = c.fix ?? '';
    if (f === 'elevate') void action.run(c.id, () => api.relaunchElevated());
    else if (f === 'gpu')
      void action.run(c.id, async () => {
        await api.gameGraphicsSet(game.id, 'gpu', true);
        await onReload();
      });
    else if (f.startsWith('settings:')) void action.run(c.id, () => api.openSettingsPage(f.slice(9)));
  };

  const graphics = (setting: 'gpu' | 'windowed', on: boolean) =>
    void action.run(`gfx:${setting}`, async () => {
      await api.gameGraphicsSet(game.id, setting, on);
      await onReload();
    });

  const save = () =>
    void action
      .run('save', () => api.gameProfileSave(game.id, profileToSave(p.eligible, choices, power, priority)))
      .then((r) => {
        if (r !== undefined) setSaved(true);
      });

  const start = () =>
    void action
      .run('start', async () => {
        await api.boostStart(startOptions(game.id, p.eligible, choices, type, { power, priority, launch }));
        return true;
      })
      .then((ok) => {
        if (ok) onStarted();
      });

  const noExe = 'Inicie uma sessão com o jogo para identificar o executável.';
  const hasExes = gfx.exes.length > 0;

  return (
    <div>
      <ErrorBanner error={action.error} />
      <div className="mb-4 flex flex-wrap items-center gap-3">
        <SegmentedChoice
          label="Tipo de sessão"
          value={type}
          onChange={setType}
          options={[
            { id: 'boost', label: 'Boost' },
            { id: 'baseline', label: 'Só medir (referência)' },
          ]}
        />
        <span className="text-sm text-muted">
          {baseline
            ? 'Nada é alterado: a sessão só mede, para servir de “antes” na comparação.'
            : 'Para medir o ganho: jogue antes uma sessão “Só medir” no mesmo cenário e com as mesmas configurações gráficas.'}
        </span>
      </div>
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <div className="flex flex-col gap-4 lg:col-span-2">
          <Card title="Verificação antes de jogar" icon={<ListChecks size={15} aria-hidden />}>
            <PreflightChecks checks={p.checks} onFix={fix} busy={action.busy} />
          </Card>
          <Card title={`Aplicativos abertos · ${p.eligible.length} elegíveis`} icon={<Gamepad2 size={15} aria-hidden />}>
            <p className="mb-3 text-xs text-muted">
              Somente aplicativos de usuário aparecem aqui. <b>Reduzir</b> mantém o app aberto com prioridade abaixo do
              normal e modo de eficiência (EcoQoS), restaurados ao fim. <b>Fechar</b> pede o fechamento gracioso; se o
              app pedir para salvar, continua aberto.
            </p>
            {p.eligible.length === 0 ? (
              <EmptyState>Nenhum aplicativo elegível em execução.</EmptyState>
            ) : (
              <ul
                aria-label="Aplicativos elegíveis"
                className={cx('grid max-h-80 grid-cols-1 gap-x-6 overflow-y-auto md:grid-cols-2', baseline && 'opacity-50')}
              >
                {p.eligible.map((row) => (
                  <li
                    key={`${row.pid}:${row.start_time}`}
                    className="flex items-center justify-between gap-2 border-b border-line py-1.5"
                    title={row.exe ?? row.name}
                  >
                    <span className="flex min-w-0 flex-col">
                      <span className="truncate text-sm">{row.name}</span>
                      <span className="text-xs text-muted">
                        {formatBytes(row.mem)} · {row.has_window ? 'janela' : 'segundo plano'}
                      </span>
                    </span>
                    <select
                      aria-label={`Ação para ${row.name}`}
                      value={choiceFor(choices, row.name)}
                      disabled={baseline}
                      onChange={(e) => setChoice(row.name, e.target.value as AppChoice)}
                      className="rounded-md border border-line bg-surface-2 px-2 py-1 text-sm disabled:cursor-not-allowed"
                    >
                      {choiceOptions.map((o) => (
                        <option key={o.id} value={o.id}>
                          {o.label}
                        </option>
                      ))}
                    </select>
                  </li>
                ))}
              </ul>
            )}
          </Card>
        </div>
        <div className="flex flex-col gap-4">
          <Card title={game.name} icon={<Rocket size={15} aria-hidden />}>
            <div className={cx(baseline && 'opacity-50')}>
              <SettingRow
                title={p.power.kind === 'overlay' ? 'Modo de energia: Melhor desempenho' : 'Plano de alto desempenho'}
                note={
                  p.power.available ? (
                    `${p.power.current ?? 'Atual'} → ${p.power.target_name ?? ''}. Restaurado ao fim.`
                  ) : (
                    <>
                      {p.power.reason}{' '}
                      <button
                        type="button"
                        className="text-accent underline-offset-2 hover:underline"
                        onClick={() => void api.openPowerSettings().catch(() => {})}
                      >
                        Abrir configurações de energia do Windows
                      </button>
                    </>
                  )
                }
              >
                <Switch
                  label="Energia de alto desempenho"
                  checked={power && !baseline}
                  disabled={!p.power.available || baseline}
                  onChange={setPower}
                />
              </SettingRow>
              <SettingRow
                title="Prioridade do jogo"
                note="“Acima do normal” e sem limitação de energia em todos os processos do jogo, inclusive os que abrem depois do launcher. Nunca usa “Alta” nem “Tempo real”."
              >
                <Switch label="Prioridade do jogo" checked={priority && !baseline} disabled={baseline} onChange={setPriority} />
              </SettingRow>
            </div>
            <SettingRow
              title="Iniciar o jogo"
              note={
                p.launchable ? 'Pelo launcher oficial ou executável conhecido.' : 'Abra pelo launcher do jogo; a sessão espera ele abrir.'
              }
            >
              <Switch label="Iniciar o jogo" checked={launch} disabled={!p.launchable} onChange={setLaunch} />
            </SettingRow>
          </Card>
          <Card title="Configurações gráficas do jogo" icon={<MonitorCog size={15} aria-hidden />}>
            <p className="mb-1 text-xs text-muted">
              Permanentes (como em Configurações &gt; Tela &gt; Gráficos do Windows), registradas no Histórico e reversíveis.
            </p>
            <SettingRow
              title="GPU de alto desempenho"
              note={
                gfx.hybrid
                  ? hasExes
                    ? `Roda o jogo na ${gfx.dedicated_name ?? 'GPU dedicada'}.`
                    : noExe
                  : 'Este computador tem um único adaptador gráfico.'
              }
            >
              <Switch
                label="GPU de alto desempenho"
                checked={gfx.gpu_high}
                disabled={!gfx.hybrid || !hasExes || action.busy === 'gfx:gpu'}
                onChange={(on) => graphics('gpu', on)}
              />
            </SettingRow>
            <SettingRow
              title="Otimizações para jogos em janela"
              note={
                gfx.windowed_supported
                  ? hasExes
                    ? 'Menor latência e suporte a VRR/Auto HDR em jogos DirectX 10/11 em janela ou tela cheia sem borda.'
                    : noExe
                  : 'Requer Windows 11.'
              }
            >
              <Switch
                label="Otimizações para jogos em janela"
                checked={gfx.windowed_on}
                disabled={!gfx.windowed_supported || !hasExes || action.busy === 'gfx:windowed'}
                onChange={(on) => graphics('windowed', on)}
              />
            </SettingRow>
            {hasExes && (
              <ul aria-label="Executáveis do jogo" className="selectable mt-1 font-mono text-[11px] break-all text-muted">
                {gfx.exes.map((e) => (
                  <li key={e}>{e}</li>
                ))}
              </ul>
            )}
          </Card>
        </div>
      </div>
      <div className="mt-4 flex flex-wrap justify-end gap-2">
        <Button variant="ghost" onClick={onCancel}>
          Voltar
        </Button>
        <Button disabled={baseline} busy={action.busy === 'save'} onClick={save}>
          <Save size={15} aria-hidden />
          {saved ? 'Perfil salvo' : 'Salvar perfil do jogo'}
        </Button>
        <Button variant="primary" busy={action.busy === 'start'} onClick={start}>
          <Play size={15} aria-hidden />
          {baseline ? 'Iniciar medição' : 'Iniciar Boost'}
        </Button>
      </div>
    </div>
  );
}

// ---- live session and summary ----------------------------------------------------------

export function ActiveSessionCard({ s, onStop, busy }: { s: BoostSession; onStop: () => void; busy: boolean }) {
  const st = s.stats ?? ({} as BoostSession['stats']);
  const seconds = Math.floor((Date.now() - s.started_at) / 1000);
  return (
    <Card
      className="mb-4 border-accent!"
      aria-label="Sessão ativa"
      title={
        <>
          Sessão ativa <ModeBadge mode={s.mode} />
        </>
      }
      actions={
        <Button variant="danger" busy={busy} onClick={onStop}>
          <Square size={14} aria-hidden />
          {s.mode === 'baseline' ? 'Encerrar medição' : 'Encerrar boost e restaurar'}
        </Button>
      }
    >
      <Columns>
        <InfoRow k="Jogo" v={s.game.name} />
        <InfoRow k="Duração" v={formatUptime(seconds)} />
        <InfoRow k="Processo do jogo" v={s.game_seen ? `PID ${s.game_pid}` : 'Aguardando o jogo abrir…'} />
        <InfoRow
          k="FPS agora"
          v={s.fps_reason ? <span title={s.fps_reason}>{NOT_AVAILABLE}</span> : formatNumber(s.fps_live)}
        />
        <InfoRow k="FPS médio / 1% low" v={fpsPair(s)} />
        <InfoRow k="Frametime p99" v={ms(st.fps?.frametime_p99_ms)} />
        <InfoRow k="CPU média" v={formatPercent(st.cpu_avg)} />
        <InfoRow k="GPU média" v={formatPercent(st.gpu_avg)} />
        <InfoRow k="GPU usada pelo jogo" v={st.gpu_adapter ?? NOT_AVAILABLE} />
        <InfoRow k="CPU do jogo" v={formatPercent(st.game_cpu_avg, 1)} />
        <InfoRow k="RAM do jogo (pico)" v={formatBytes(st.game_mem_max)} />
        <InfoRow k="RAM livre mínima" v={formatBytes(st.ram_avail_min)} />
        <InfoRow k="Energia" v={s.power_applied ?? s.power_note ?? 'Sem alteração'} />
        <InfoRow k="Prioridade" v={s.priority_applied ? 'Acima do normal' : 'Normal'} />
        <InfoRow k="Apps fechados / reduzidos" v={`${joinOrNone(s.closed_apps)} / ${joinOrNone(s.reduced_apps)}`} />
      </Columns>
      {s.not_closed?.length > 0 && (
        <p className="mt-3 flex items-start gap-2 text-sm text-warn">
          <AlertTriangle size={15} className="mt-0.5 shrink-0" aria-hidden />
          <span>Não fechados: {s.not_closed.join(' · ')}</span>
        </p>
      )}
      {s.fps_reason && <p className="mt-2 text-sm">FPS: {s.fps_reason}</p>}
      <p className="mt-2 text-xs text-muted">{LIVE_NOTE}</p>
    </Card>
  );
}

export function SessionSummaryCard({ s, onHistory }: { s: BoostSession; onHistory: () => void }) {
  const st = s.stats ?? ({} as BoostSession['stats']);
  const fps = st.fps;
  const seconds = Math.floor(((s.ended_at ?? Date.now()) - s.started_at) / 1000);
  return (
    <Card
      className="mb-4"
      aria-label="Sessão encerrada"
      title={
        <>
          Sessão encerrada · {s.game.name} <ModeBadge mode={s.mode} />
        </>
      }
      actions={
        <Button variant="ghost" onClick={onHistory}>
          Histórico
        </Button>
      }
    >
      <Columns>
        <InfoRow k="Duração" v={formatUptime(seconds)} />
        <InfoRow k="Amostras com o jogo aberto" v={String(st.samples ?? 0)} />
        <InfoRow k="FPS médio / 1% low" v={fpsPair(s)} />
        <InfoRow
          k="Frametime médio / p99"
          v={fps ? `${formatNumber(fps.frametime_avg_ms)} ms / ${formatNumber(fps.frametime_p99_ms)} ms` : NOT_AVAILABLE}
        />
        <InfoRow k="Oscilação do frametime" v={ms(fps?.frametime_sd_ms)} />
        <InfoRow k="CPU média / pico" v={`${formatPercent(st.cpu_avg)} / ${formatPercent(st.cpu_max)}`} />
        <InfoRow k="GPU média / pico" v={`${formatPercent(st.gpu_avg)} / ${formatPercent(st.gpu_max)}`} />
        <InfoRow k="GPU usada pelo jogo" v={st.gpu_adapter ?? NOT_AVAILABLE} />
        <InfoRow k="Clock médio da CPU" v={rounded(st.cpu_mhz_avg, ' MHz')} />
        <InfoRow k="RAM livre mínima" v={formatBytes(st.ram_avail_min)} />
        <InfoRow k="Temperatura máx. (ACPI)" v={rounded(st.temp_max, ' °C')} />
      </Columns>
      {!fps && s.fps_reason && <p className="mt-3 text-sm">FPS: {s.fps_reason}</p>}
      <h3 className="mt-4 mb-1 text-sm font-semibold">Gargalos identificados</h3>
      <ul aria-label="Gargalos identificados" className="list-disc pl-5 text-sm">
        {(s.bottlenecks ?? []).map((b, i) => (
          <li key={i}>{b}</li>
        ))}
      </ul>
      <h3 className="mt-4 mb-1 text-sm font-semibold">Restauração</h3>
      <ul aria-label="Restauração" className="list-disc pl-5 text-sm text-muted">
        {(s.restore_notes ?? []).map((n, i) => (
          <li key={i}>{n}</li>
        ))}
      </ul>
    </Card>
  );
}

// ---- comparison ---------------------------------------------------------------------------------

const verdictClass: Record<Verdict, string> = { better: 'text-ok', worse: 'text-danger', same: 'text-muted' };

function Select({
  label,
  value,
  selectedText,
  onChange,
  children,
  visibleLabel,
  className,
}: {
  className?: string;
  label: string;
  visibleLabel: string;
  value: string;
  selectedText: string;
  onChange: (v: string) => void;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <div className={cx('flex min-w-0 flex-col gap-1', className)}>
      <label htmlFor={id} className="text-xs text-muted">
        {visibleLabel}
      </label>
      <select
        id={id}
        aria-label={label}
        // A narrow window cuts the option's text; the whole of it shows on hover.
        title={selectedText}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="min-w-0 rounded-md border border-line bg-surface-2 px-2 py-1.5 text-sm"
      >
        {children}
      </select>
    </div>
  );
}

export function SessionCompare({ version, prefer }: { version: number; prefer?: string | null }) {
  const [runs, setRuns] = useState<RunRecord[] | null>(null);
  const [gameChoice, setGameChoice] = useState<string | null>(null);
  const [pair, setPair] = useState<PairChoice>({});
  const seq = useRef(0);

  useEffect(() => {
    if (version < 0) return;
    const n = ++seq.current;
    api.historyRuns(500).then(
      (r) => {
        if (n === seq.current) setRuns(Array.isArray(r) ? (r as RunRecord[]) : []);
      },
      () => {
        if (n === seq.current) setRuns(null);
      },
    );
  }, [version]);

  const games = useMemo(() => comparableGames(sessionsFromRuns(runs)), [runs]);
  const game =
    games.find((g) => g.id === gameChoice) ?? games.find((g) => g.id === prefer) ?? games[0] ?? null;
  const { before, after } = game ? resolvePair(game.sessions, pair) : { before: null, after: null };
  const result = before && after ? compareSessions(before, after) : null;

  return (
    <Card title="Comparar antes e depois" icon={<GitCompareArrows size={15} aria-hidden />} aria-label="Comparar antes e depois">
      {!game ? (
        <EmptyState>{COMPARE_EMPTY}</EmptyState>
      ) : (
        <>
          {/* The sessions' names are the long ones: side by side with the game
              only where the window is wide enough to show them whole. */}
          <div className="mb-3 grid grid-cols-1 gap-3 md:grid-cols-2 2xl:grid-cols-[minmax(0,1fr)_minmax(0,2fr)_minmax(0,2fr)]">
            <Select
              className="md:col-span-2 md:max-w-md 2xl:col-span-1 2xl:max-w-none"
              label="Jogo"
              visibleLabel="Jogo"
              value={game.id}
              selectedText={`${game.name} (${game.sessions.length} sessões)`}
              onChange={(id) => {
                setGameChoice(id);
                setPair({});
              }}
            >
              {games.map((g) => (
                <option key={g.id} value={g.id}>
                  {`${g.name} (${g.sessions.length} sessões)`}
                </option>
              ))}
            </Select>
            <Select
              label="Sessão de antes"
              visibleLabel="Antes"
              value={before?.id ?? ''}
              selectedText={before ? sessionOptionLabel(before) : ''}
              onChange={(id) => setPair({ before: id, after: after?.id ?? id })}
            >
              {game.sessions.map((s) => (
                <option key={s.id} value={s.id}>
                  {sessionOptionLabel(s)}
                </option>
              ))}
            </Select>
            <Select
              label="Sessão de depois"
              visibleLabel="Depois"
              value={after?.id ?? ''}
              selectedText={after ? sessionOptionLabel(after) : ''}
              onChange={(id) => setPair({ before: before?.id ?? id, after: id })}
            >
              {game.sessions.map((s) => (
                <option key={s.id} value={s.id}>
                  {sessionOptionLabel(s)}
                </option>
              ))}
            </Select>
          </div>
          {result && (
            <>
              {result.warnings.map((w) => (
                <p key={w} className="mb-1 flex items-start gap-2 text-xs text-warn">
                  <AlertTriangle size={14} className="mt-px shrink-0" aria-hidden />
                  <span>{w}</span>
                </p>
              ))}
              <table className="mt-2 w-full text-sm">
                <thead>
                  <tr className="border-b border-line text-xs text-muted">
                    <th className="py-1.5 text-left font-medium">Métrica</th>
                    <th className="py-1.5 text-right font-medium">Antes</th>
                    <th className="py-1.5 text-right font-medium">Depois</th>
                    <th className="py-1.5 text-right font-medium">Diferença</th>
                  </tr>
                </thead>
                <tbody>
                  {result.rows.map((r) => (
                    <tr key={r.label} className="border-b border-line last:border-b-0">
                      <td className="py-1.5">{r.label}</td>
                      <td className="tabular py-1.5 text-right">{r.a}</td>
                      <td className="tabular py-1.5 text-right">{r.b}</td>
                      <td
                        className={cx('tabular py-1.5 text-right', r.verdict && verdictClass[r.verdict])}
                        data-verdict={r.verdict ?? 'none'}
                      >
                        {r.delta}
                        {r.verdict === 'same' && <small className="ml-1 text-[11px]">(ruído)</small>}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
        </>
      )}
      <p className="mt-3 text-xs text-muted">{COMPARE_NOTE}</p>
    </Card>
  );
}

// ---- the page ------------------------------------------------------------------------------------

interface PendingGame {
  exe: string;
  name: string;
  // No window to show the system's dialog in: the path is typed.
  typed: boolean;
}

function GameTile({
  g,
  onPrepare,
  onRemove,
  preparing,
  removing,
}: {
  g: Game;
  onPrepare: () => void;
  onRemove: () => void;
  preparing: boolean;
  removing: boolean;
}) {
  return (
    <li data-game-id={g.id} className="flex flex-col gap-2 rounded-lg border border-line bg-surface-2 p-3">
      <div className="flex items-start justify-between gap-2">
        <span className="min-w-0 text-sm font-semibold break-words">{g.name}</span>
        <Badge tone="accent">{launcherLabel(g.source)}</Badge>
      </div>
      <div className="selectable truncate font-mono text-[11px] text-muted" title={g.install_dir}>
        {g.install_dir}
      </div>
      <div className="mt-auto flex items-center justify-end gap-1.5">
        {g.source === 'manual' && g.exe && (
          <Button variant="ghost" aria-label={`Remover ${g.name}`} title={`Remover ${g.name}`} busy={removing} onClick={onRemove}>
            <Trash2 size={15} aria-hidden />
          </Button>
        )}
        <Button variant="primary" busy={preparing} onClick={onPrepare}>
          <Rocket size={15} aria-hidden />
          Preparar
        </Button>
      </div>
    </li>
  );
}

export function GameBoosterPage({ go }: Pick<PageProps, 'go'>) {
  const [games, setGames] = useState<Game[] | null>(null);
  const [gamesError, setGamesError] = useState<string | null>(null);
  const [preview, setPreview] = useState<BoostPreview | null>(null);
  const [summary, setSummary] = useState<BoostSession | null>(null);
  const [pending, setPending] = useState<PendingGame | null>(null);
  const [version, setVersion] = useState(0);
  const action = runAction();
  const status = pollResource(() => api.boostStatus() as Promise<BoostSession | null>, 2000);
  const session = status.data ?? null;
  const lastSession = useRef<string | null>(null);
  const gamesSeq = useRef(0);

  const loadGames = useCallback(async () => {
    const n = ++gamesSeq.current;
    try {
      const list = (await api.games()) as Game[];
      if (n !== gamesSeq.current) return;
      setGames(Array.isArray(list) ? list : []);
      setGamesError(null);
    } catch (e) {
      if (n === gamesSeq.current) setGamesError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void loadGames();
  }, [loadGames]);

  // A session seen before and gone now has ended, here or elsewhere: its
  // stored run is the summary.
  useEffect(() => {
    if (status.data === undefined) return;
    if (status.data) {
      lastSession.current = status.data.id;
      return;
    }
    const ended = lastSession.current;
    if (!ended) return;
    lastSession.current = null;
    let alive = true;
    api
      .historyRuns(10)
      .then(
        (runs) => {
          const run = (Array.isArray(runs) ? (runs as RunRecord[]) : []).find((r) => r?.id === ended);
          if (alive && run) setSummary(run.report as BoostSession);
        },
        () => {},
      )
      .finally(() => {
        if (alive) setVersion((v) => v + 1);
      });
    return () => {
      alive = false;
    };
  }, [status.data]);

  const addGame = async () => {
    try {
      const answer = await openFileDialog(EXE_DIALOG);
      if (typeof answer === 'string') setPending({ exe: answer, name: '', typed: false });
    } catch (e) {
      if (errorText(e) === NO_DIALOG_WINDOW) setPending({ exe: '', name: '', typed: true });
    }
  };

  const register = (p: PendingGame) =>
    void action
      .run('register', async () => {
        await api.gameAdd(p.name, p.exe);
        return true;
      })
      .then((ok) => {
        if (!ok) return;
        setPending(null);
        void loadGames();
      });

  const remove = (g: Game) =>
    void action.run(`remove:${g.id}`, async () => {
      await api.gameRemove(g.exe ?? '');
      await loadGames();
    });

  const loadPreview = useCallback(async (gameId: string) => {
    const p = (await api.boostPreview(gameId)) as BoostPreview;
    setPreview(p);
  }, []);

  const prepare = (g: Game) => {
    setSummary(null);
    void action.run('preview', () => loadPreview(g.id));
  };

  const stop = () =>
    void action.run('stop', async () => {
      const ended = (await api.boostStop()) as BoostSession;
      setSummary(ended);
      setVersion((v) => v + 1);
      status.reload();
    });

  return (
    <div>
      <PageHeader
        title="Game Booster"
        subtitle="Escolha um jogo para preparar o PC. Tudo volta ao normal quando o jogo fecha."
        info={INFO}
        actions={
          <Button onClick={() => void addGame()}>
            <Plus size={15} aria-hidden />
            Adicionar jogo
          </Button>
        }
      />
      <ErrorBanner error={action.error ?? gamesError} />

      {session && <ActiveSessionCard s={session} onStop={stop} busy={action.busy === 'stop'} />}
      {summary && <SessionSummaryCard s={summary} onHistory={() => go('history')} />}

      {!session && preview && (
        <BoostSetup
          key={preview.game.id}
          p={preview}
          onReload={() => loadPreview(preview.game.id)}
          onCancel={() => setPreview(null)}
          onStarted={() => {
            setPreview(null);
            status.reload();
          }}
        />
      )}

      {!session && !preview && (
        <div className="flex flex-col gap-4">
          <Card
            title="Jogos detectados"
            icon={<Gamepad2 size={15} aria-hidden />}
            aria-label="Jogos detectados"
            actions={
              <span className="text-xs text-muted normal-case">
                Steam, Epic, Xbox, EA, Riot, Battle.net, Ubisoft, Rockstar, GOG e cadastrados
              </span>
            }
          >
            {games === null ? (
              <EmptyState>Procurando jogos…</EmptyState>
            ) : games.length === 0 ? (
              <EmptyState>Nenhum jogo encontrado. Use “Adicionar jogo” para cadastrar o executável manualmente.</EmptyState>
            ) : (
              <ul className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-3">
                {games.map((g) => (
                  <GameTile
                    key={g.id}
                    g={g}
                    preparing={action.busy === 'preview'}
                    removing={action.busy === `remove:${g.id}`}
                    onPrepare={() => prepare(g)}
                    onRemove={() => remove(g)}
                  />
                ))}
              </ul>
            )}
          </Card>
          <SessionCompare version={version} prefer={summary?.game.id ?? null} />
        </div>
      )}

      <Modal
        open={pending !== null}
        title="Cadastrar jogo"
        onClose={() => setPending(null)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setPending(null)}>
              Cancelar
            </Button>
            <Button
              variant="primary"
              busy={action.busy === 'register'}
              disabled={!pending || pending.exe.trim() === ''}
              onClick={() => pending && register(pending)}
            >
              Cadastrar
            </Button>
          </>
        }
      >
        {pending && (
          <div className="flex flex-col gap-3">
            <ErrorBanner error={action.error} />
            {pending.typed ? (
              <label className="flex flex-col gap-1">
                <span className="text-xs text-muted">Caminho completo do executável</span>
                <input
                  value={pending.exe}
                  onChange={(e) => setPending({ ...pending, exe: e.target.value })}
                  placeholder="C:\Jogos\MeuJogo\jogo.exe"
                  spellCheck={false}
                  className="rounded-md border border-line bg-surface-2 px-2 py-1.5 font-mono text-xs"
                />
              </label>
            ) : (
              <div className="selectable rounded-md bg-surface-2 px-2 py-1.5 font-mono text-xs break-all">{pending.exe}</div>
            )}
            <label className="flex flex-col gap-1">
              <span className="text-xs text-muted">Nome (opcional)</span>
              <input
                value={pending.name}
                onChange={(e) => setPending({ ...pending, name: e.target.value })}
                className="rounded-md border border-line bg-surface-2 px-2 py-1.5 text-sm"
              />
            </label>
            <p className="text-xs text-muted">A sessão reconhece o jogo pelo caminho deste executável.</p>
          </div>
        )}
      </Modal>
    </div>
  );
}
