import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CircleAlert, CircleCheck, CircleX, LoaderCircle, Sparkles, TriangleAlert } from 'lucide-react';
import { api } from '../lib/api';
import { invalidateCached } from '../lib/cache';
import { formatBytes, formatPercent } from '../lib/format';
import { errorText } from '../lib/errors';
import { useRunAction } from '../lib/hooks';
import {
  actionEstimate,
  closesProcesses,
  confirmTitle,
  diskLabel,
  emptiesRecycleBin,
  findingsSummary,
  initialSelection,
  notSelectedLine,
  outcomeLine,
  planSections,
  ramDeltaText,
  resultCounts,
  resultHeading,
  riskBadge,
  selectedActions,
  selectionFooter,
  startupResultSub,
  tidyActionTitle,
  toggleSelected,
} from '../lib/optimize';
import type { OptimizationPlan, OptimizationRun, PlanAction } from '../lib/wire';
import type { PageProps } from '../shell/pageProps';
import { Badge, Button, Card, Checkbox, ErrorBanner, InfoTip, PageHeader, StatCard, StickyFooter } from '../ui/kit';
import { Modal } from '../ui/Modal';
import { FindingItem } from './DashboardPage';

const INFO =
  '1) Mede CPU, memória, discos, processos e inicialização. 2) Monta um plano classificado por risco. 3) Executa só o que você marcar. 4) Mede de novo e compara. Ações avançadas não fazem parte deste fluxo.';

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <span className="rounded-lg border border-line bg-surface px-3 py-1.5">
      <span className="text-muted">{label}</span>
      <span className="tabular font-medium">{value}</span>
    </span>
  );
}

function ActionRow({ a, checked, onChange }: { a: PlanAction; checked: boolean; onChange: (on: boolean) => void }) {
  const badge = riskBadge(a);
  return (
    <li className="flex items-center gap-3 border-b border-line py-2.5 last:border-b-0" data-action-id={a.id}>
      <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">
        <Checkbox checked={checked} onChange={onChange} label={tidyActionTitle(a.title)} />
        {badge && <Badge tone="warn">{badge}</Badge>}
        {a.requires_admin && <Badge tone="warn">Admin</Badge>}
      </div>
      <span className="tabular shrink-0 text-sm text-muted">{actionEstimate(a)}</span>
      <InfoTip label={`Detalhes de ${a.title}`}>{a.detail}</InfoTip>
    </li>
  );
}

export function OptimizeResult({ r, onHistory, onAgain }: { r: OptimizationRun; onHistory: () => void; onAgain: () => void }) {
  const heading = resultHeading(r);
  const closed = r.processes_closed;
  const notSelected = notSelectedLine(r.not_selected);
  return (
    <div className="space-y-4">
      <Card>
        <div className="flex flex-wrap items-center gap-3">
          {heading.tone === 'ok' ? (
            <CircleCheck size={28} className="shrink-0 text-ok" aria-hidden />
          ) : (
            <TriangleAlert size={28} className="shrink-0 text-warn" aria-hidden />
          )}
          <div className="min-w-0 flex-1">
            <h2 className="text-lg font-semibold">{heading.text}</h2>
            <p className="tabular text-sm text-muted">{resultCounts(r)}</p>
          </div>
          <div className="flex gap-2">
            <Button variant="ghost" onClick={onHistory}>
              Histórico
            </Button>
            <Button onClick={onAgain}>Analisar de novo</Button>
          </div>
        </div>
      </Card>
      {r.unrecorded && <ErrorBanner error={r.unrecorded} tone="warn" />}
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatCard label="Espaço recuperado" value={formatBytes(r.freed_bytes)} tone={r.freed_bytes > 0 ? 'ok' : undefined} />
        <StatCard
          label="RAM disponível"
          value={ramDeltaText(r.ram_avail_delta)}
          sub={`${formatBytes(r.before.ram_avail)} → ${formatBytes(r.after.ram_avail)}`}
        />
        <StatCard label="Apps fechados" value={closed.length} sub={closed.length > 0 ? closed.join(', ') : undefined} />
        <StatCard label="Inicialização" value={r.startup_disabled.length} sub={startupResultSub(r.startup_disabled.length)} />
      </div>
      <p className="text-xs text-muted">
        RAM liberada não comprova ganho de desempenho: este fluxo não roda benchmark e não afirmamos ganho de FPS ou velocidade.
      </p>
      <details className="rounded-xl border border-line bg-surface p-4">
        <summary className="cursor-pointer text-sm font-medium">Detalhes por ação</summary>
        <ul className="selectable mt-3 space-y-1.5 text-sm">
          {r.completed.map((o, i) => (
            <li key={`c${i}`} className="flex items-start gap-2">
              <CircleCheck size={15} className="mt-0.5 shrink-0 text-ok" aria-hidden />
              <span>{outcomeLine(o)}</span>
            </li>
          ))}
          {r.skipped.map((o, i) => (
            <li key={`s${i}`} className="flex items-start gap-2">
              <CircleAlert size={15} className="mt-0.5 shrink-0 text-warn" aria-hidden />
              <span>{outcomeLine(o)}</span>
            </li>
          ))}
          {r.failed.map((o, i) => (
            <li key={`f${i}`} className="flex items-start gap-2">
              <CircleX size={15} className="mt-0.5 shrink-0 text-danger" aria-hidden />
              <span>{outcomeLine(o)}</span>
            </li>
          ))}
          {notSelected && <li className="text-muted">{notSelected}</li>}
        </ul>
      </details>
    </div>
  );
}

// The execution that is still out, kept outside the page: leaving the page and
// coming back (the tray's "Otimizar meu PC" rebuilds it) must show that run,
// not start an analysis next to it.
let runInFlight: Promise<OptimizationRun> | null = null;

export function QuickOptimizePage({ go, intent, intentSeq }: PageProps) {
  const [plan, setPlan] = useState<OptimizationPlan | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  const [result, setResult] = useState<OptimizationRun | null>(null);
  const [confirming, setConfirming] = useState(false);
  const autoStarted = useRef(false);
  const analysis = useRunAction();
  const execution = useRunAction();
  const [cancelError, setCancelError] = useState<string | null>(null);
  // One run at a time: while an analysis or an execution is out, a new
  // analysis (an "Otimizar meu PC" from the tray or the palette) starts
  // nothing, so the running overlay and its cancel stay on screen.
  const working = useRef(false);

  const runAnalysis = analysis.run;
  const clearExecutionError = execution.setError;
  const analyse = useCallback(() => {
    if (working.current || runInFlight) return Promise.resolve(undefined);
    working.current = true;
    setResult(null);
    clearExecutionError(null);
    return runAnalysis('plan', async () => {
        const p = await api.optimizePlan();
        setPlan(p);
        setSelected(initialSelection(p));
    }).finally(() => {
      working.current = false;
    });
  }, [runAnalysis, clearExecutionError]);

  // The tray and the palette ask for a run on arrival; a repeat while the
  // page stays open must not start a second analysis.
  useEffect(() => {
    if (intent !== 'autostart' || autoStarted.current) return;
    autoStarted.current = true;
    void analyse();
  }, [intent, intentSeq, analyse]);

  const runExecution = execution.run;
  const follow = useCallback(
    (pending: Promise<OptimizationRun>) => {
      working.current = true;
      return runExecution('execute', async () => {
        const run = await pending;
        setResult(run);
        setPlan(null);
        setSelected([]);
      }).finally(() => {
        working.current = false;
      });
    },
    [runExecution],
  );

  // A run started before this page was last opened is still going: show it.
  useEffect(() => {
    if (runInFlight) void follow(runInFlight);
  }, [follow]);

  const execute = () => {
    if (!plan || working.current) return;
    setConfirming(false);
    analysis.setError(null);
    const pending = api.optimizeExecute(plan.id, [...selected]).then((run) => {
      invalidateCached('cleanup-scan');
      invalidateCached('startup');
      return run;
    });
    runInFlight = pending;
    const clear = () => {
      if (runInFlight === pending) runInFlight = null;
    };
    pending.then(clear, clear);
    void follow(pending);
  };

  const chosen = plan ? selectedActions(plan, selected) : [];
  const subtitle = plan
    ? 'Revise o plano. Nada foi alterado ainda.'
    : result
      ? undefined
      : 'Analisa o PC e sugere ações. Você decide o que executar.';

  return (
    <div>
      <PageHeader title="Otimização rápida" subtitle={subtitle} info={INFO} />
      <ErrorBanner error={execution.error ?? analysis.error} />

      {!plan && !result && (
        <Card>
          {analysis.busy === 'plan' ? (
            <div className="flex flex-col items-center gap-2 py-10 text-center" role="status">
              <LoaderCircle size={32} className="animate-spin text-accent" aria-hidden />
              <div className="text-base font-medium">Analisando seu PC…</div>
              <div className="text-sm text-muted">Memória, processos, inicialização e arquivos temporários</div>
            </div>
          ) : (
            <div className="flex flex-col items-center gap-3 py-10 text-center">
              <span className="flex h-14 w-14 items-center justify-center rounded-2xl bg-accent-soft text-accent">
                <Sparkles size={28} aria-hidden />
              </span>
              <div className="text-base font-medium">Pronto para analisar</div>
              <div className="text-sm text-muted">Leva alguns segundos. Você vê o plano antes de qualquer alteração.</div>
              <Button variant="primary" className="mt-2 px-6 py-2.5 text-base" onClick={() => void analyse()}>
                Otimizar meu PC
              </Button>
            </div>
          )}
        </Card>
      )}

      {plan && (
        <div className="space-y-4">
          <div className="flex flex-wrap gap-2 text-sm">
            <Figure label="RAM livre " value={formatBytes(plan.before.ram_avail)} />
            <Figure label="CPU " value={formatPercent(plan.before.cpu_avg_10s)} />
            {plan.before.disks.map(([mount, free], i) => (
              <Figure key={i} label={`Livre em ${diskLabel(mount)} `} value={formatBytes(free)} />
            ))}
          </div>

          {plan.diagnostics.length > 0 && (
            <details className="rounded-xl border border-line bg-surface px-4 py-3">
              <summary className="cursor-pointer text-sm font-medium">{findingsSummary(plan.diagnostics.length)}</summary>
              <ul className="mt-2">
                {plan.diagnostics.map((d, i) => (
                  <FindingItem key={i} d={d} go={go} />
                ))}
              </ul>
            </details>
          )}

          {plan.actions.length === 0 ? (
            <Card>
              <p className="text-sm">Nenhuma ação necessária agora. Seu PC já está em ordem.</p>
            </Card>
          ) : (
            planSections.map((s) => {
              const actions = plan.actions.filter((a) => a.class === s.cls);
              if (actions.length === 0) return null;
              return (
                <Card key={s.cls} title={s.label} aria-label={s.label}>
                  <ul>
                    {actions.map((a) => (
                      <ActionRow
                        key={a.id}
                        a={a}
                        checked={selected.includes(a.id)}
                        onChange={(on) => setSelected((sel) => toggleSelected(sel, a.id, on))}
                      />
                    ))}
                  </ul>
                </Card>
              );
            })
          )}

          <StickyFooter>
            <span className="tabular mr-auto text-sm text-muted">{selectionFooter(chosen)}</span>
            <Button
              variant="ghost"
              onClick={() => {
                setPlan(null);
                setSelected([]);
              }}
            >
              Descartar
            </Button>
            <Button variant="primary" disabled={chosen.length === 0} onClick={() => setConfirming(true)}>
              Executar
            </Button>
          </StickyFooter>
        </div>
      )}

      {result && <OptimizeResult r={result} onHistory={() => go('history')} onAgain={() => void analyse()} />}

      {/* Over the whole window, like the other dialogs: the page area is a
          box of its own that a fixed overlay inside it could not leave. */}
      {execution.busy === 'execute' &&
        createPortal(
          <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm">
            <div
              role="dialog"
              aria-modal="true"
              aria-label="Executando e medindo o resultado…"
              className="flex flex-col items-center gap-3 rounded-xl border border-line bg-surface px-8 py-6 text-fg shadow-2xl"
            >
              <LoaderCircle size={36} className="animate-spin text-accent" aria-hidden />
              <div className="text-base font-medium">Executando e medindo o resultado…</div>
              <Button
                variant="ghost"
                onClick={() => {
                  setCancelError(null);
                  api.optimizeCancel().catch((e: unknown) => setCancelError(errorText(e)));
                }}
              >
                Cancelar o restante
              </Button>
              {cancelError && (
                <p role="alert" className="max-w-sm text-center text-sm text-danger">
                  {`O restante não pôde ser cancelado: ${cancelError}`}
                </p>
              )}
            </div>
          </div>,
          document.body,
        )}

      <Modal
        open={confirming && plan !== null}
        title={confirmTitle(chosen.length)}
        onClose={() => setConfirming(false)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirming(false)}>
              Cancelar
            </Button>
            <Button variant="primary" onClick={execute}>
              Executar
            </Button>
          </>
        }
      >
        <ul className="list-disc space-y-1 pl-5">
          {chosen.map((a) => (
            <li key={a.id}>{tidyActionTitle(a.title)}</li>
          ))}
        </ul>
        {emptiesRecycleBin(chosen) && <p className="mt-3 text-warn">Esvaziar a Lixeira é permanente.</p>}
        {closesProcesses(chosen) && (
          <p className="mt-3 text-muted">Apps que pedirem para salvar continuam abertos — nada é forçado.</p>
        )}
      </Modal>
    </div>
  );
}
