import { useCallback, useEffect, useRef, useState } from 'react';
import {
  Briefcase,
  FileJson,
  FileSpreadsheet,
  FolderOpen,
  Pencil,
  Printer,
  RotateCcw,
} from 'lucide-react';
import { parsePolicyText } from '../lib/business';
import type { BusinessReport, ReportConsumer, WorkProfile, WorkProfilePreview, WorkProfileResult } from '../lib/wire';
import { api } from '../lib/api';
import { errorText } from '../lib/errors';
import { formatBytes, formatDateTime, formatPercent, formatRate, formatUptime } from '../lib/format';
import { useParallelActions } from '../lib/actions';
import { useRunAction } from '../lib/hooks';
import { labelOf, severityLabels } from '../lib/labels';
import type { PageProps } from '../shell/pageProps';
import { StoredDocumentBanner } from '../shell/StoredDocumentBanner';
import {
  Badge,
  Button,
  Card,
  Checkbox,
  cx,
  EmptyState,
  ErrorBanner,
  InfoRow,
  PageHeader,
  SegmentedChoice,
  Switch,
  TabPanel,
  useTabIds,
} from '../ui/kit';
import { Modal } from '../ui/Modal';

type Tab = 'profiles' | 'reports';

export function BusinessPage({ intent, intentSeq = 0 }: Pick<PageProps, 'intent'> & { intentSeq?: number }) {
  // The intent chooses where the page opens; asked again for the report while
  // the page is shown (the palette), it opens a fresh report tab.
  const [opening] = useState(intent);
  const [tab, setTab] = useState<Tab>(opening === 'report' ? 'reports' : 'profiles');
  // A tab is built when first opened and then kept (hidden) while the page is
  // shown, so switching tabs loses no preview, result, report or path.
  const [opened, setOpened] = useState<ReadonlySet<Tab>>(() => new Set([opening === 'report' ? 'reports' : 'profiles']));
  const tabs = useTabIds<Tab>({ perTab: true });
  const [reportRequest, setReportRequest] = useState(opening === 'report' ? 1 : 0);
  const show = useCallback((t: Tab) => {
    setTab(t);
    setOpened((o) => (o.has(t) ? o : new Set([...o, t])));
  }, []);
  const seenSeq = useRef(intentSeq);
  useEffect(() => {
    if (intentSeq === seenSeq.current) return;
    seenSeq.current = intentSeq;
    if (intent === 'report') {
      show('reports');
      setReportRequest((n) => n + 1);
    }
  }, [intent, intentSeq, show]);
  return (
    <div>
      <PageHeader
        title="Business Mode"
        subtitle="Perfis de trabalho e relatórios da estação."
        info="Perfis de trabalho com política explícita (preservados × elegíveis para fechamento) e relatórios locais de saúde da estação. Nenhum dado sai deste computador."
      />
      <div className="no-print mb-4">
        <SegmentedChoice<Tab>
          label="Business Mode"
          value={tab}
          onChange={show}
          ids={tabs}
          options={[
            { id: 'profiles', label: 'Perfis de trabalho' },
            { id: 'reports', label: 'Relatórios e produtividade' },
          ]}
        />
      </div>
      {opened.has('profiles') && (
        <TabPanel ids={tabs} tab="profiles" hidden={tab !== 'profiles'}>
          <WorkProfilesTab />
        </TabPanel>
      )}
      {opened.has('reports') && (
        <TabPanel ids={tabs} tab="reports" hidden={tab !== 'reports'}>
          <ReportTab auto={reportRequest > 0} request={reportRequest} />
        </TabPanel>
      )}
    </div>
  );
}

export function WorkProfilesTab() {
  const [profiles, setProfiles] = useState<WorkProfile[] | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [preview, setPreview] = useState<WorkProfilePreview | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<number>>(new Set());
  const [power, setPower] = useState(false);
  const [result, setResult] = useState<WorkProfileResult | null>(null);
  const [editing, setEditing] = useState<WorkProfile | null>(null);
  const action = useRunAction();

  const load = useCallback(async () => {
    try {
      setProfiles(await api.workProfiles());
      setReadError(null);
    } catch (e) {
      setReadError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const openPreview = (p: WorkProfile) => {
    setResult(null);
    void action.run(`preview:${p.id}`, async () => {
      const pv = await api.workProfilePreview(p.id);
      setPreview(pv);
      setTicked(new Set(pv.to_close.map((r) => r.pid)));
      // A profile without a plan has no switch, so nothing to switch on.
      setPower(pv.power_available === true && pv.profile.power != null);
    });
  };

  const apply = () => {
    if (!preview) return;
    const targets = preview.to_close.filter((r) => ticked.has(r.pid)).map((r) => ({ pid: r.pid, start_time: r.start_time }));
    void action.run('apply', async () => {
      const r = await api.workProfileApply(preview.profile.id, targets, power);
      setResult(r);
      setPreview(null);
    });
  };

  const save = async (p: WorkProfile) => {
    const ok = await action.run('save', async () => {
      await api.workProfileSave(p);
      return true;
    });
    if (ok) {
      setEditing(null);
      await load();
    }
  };

  const hasPower = preview !== null && preview.profile.power != null;

  return (
    <div>
      <StoredDocumentBanner error={action.error ?? readError} onReset={() => void load()} />
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3 2xl:grid-cols-5">
        {(profiles ?? []).map((p) => (
          <section
            key={p.id}
            data-profile-id={p.id}
            className={cx(
              'flex flex-col gap-2 rounded-xl border bg-surface p-4',
              preview?.profile.id === p.id ? 'border-accent' : 'border-line',
            )}
          >
            <div className="flex items-center gap-2 font-semibold">
              <Briefcase size={16} className="shrink-0 text-accent" aria-hidden />
              <span className="min-w-0 truncate">{p.name}</span>
            </div>
            <p className="text-xs text-muted">{p.description}</p>
            <p className="text-xs">
              {p.preserve.length} preservados · {p.close.length} elegíveis
            </p>
            <div className="mt-auto flex items-center justify-between gap-2 pt-1">
              <Button variant="ghost" aria-label={`Editar ${p.name}`} title={`Editar ${p.name}`} onClick={() => setEditing(p)}>
                <Pencil size={15} aria-hidden />
              </Button>
              <Button variant="primary" busy={action.busy === `preview:${p.id}`} onClick={() => openPreview(p)}>
                Aplicar…
              </Button>
            </div>
          </section>
        ))}
      </div>
      <div className="mt-3 flex justify-end">
        <Button
          variant="ghost"
          busy={action.busy === 'reset'}
          onClick={() =>
            void action.run('reset', async () => {
              await api.workProfileReset();
              await load();
            })
          }
        >
          <RotateCcw size={15} aria-hidden />
          Restaurar perfis padrão
        </Button>
      </div>

      {preview && (
        <Card title={`Aplicar perfil ${preview.profile.name}`} className="mt-4" aria-label={`Aplicar perfil ${preview.profile.name}`}>
          {preview.to_close.length > 0 ? (
            <>
              <p className="mb-2 text-sm">
                Aplicativos em execução que a política deste perfil permite fechar (fechamento gracioso):
              </p>
              <div className="grid grid-cols-1 gap-1.5 sm:grid-cols-3">
                {preview.to_close.map((r) => (
                  <Checkbox
                    key={r.pid}
                    checked={ticked.has(r.pid)}
                    label={`${r.name} · ${formatBytes(r.mem)}`}
                    onChange={(on) =>
                      setTicked((t) => {
                        const next = new Set(t);
                        if (on) next.add(r.pid);
                        else next.delete(r.pid);
                        return next;
                      })
                    }
                  />
                ))}
              </div>
            </>
          ) : (
            <EmptyState>Nenhum aplicativo elegível deste perfil está aberto.</EmptyState>
          )}
          {hasPower && (
            <div className="mt-3 flex items-center justify-between gap-3 border-t border-line pt-3">
              <div>
                <div className="text-sm">Alterar plano de energia </div>
                {preview.power_note && <div className="text-xs text-muted">{preview.power_note}</div>}
              </div>
              <Switch
                checked={power}
                label="Alterar plano de energia"
                disabled={!preview.power_available}
                onChange={setPower}
              />
            </div>
          )}
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="ghost" onClick={() => setPreview(null)}>
              Cancelar
            </Button>
            <Button
              variant="primary"
              busy={action.busy === 'apply'}
              disabled={!preview.to_close.some((r) => ticked.has(r.pid)) && !power}
              onClick={apply}
            >
              Aplicar
            </Button>
          </div>
        </Card>
      )}

      {result && (
        <Card title={`Perfil ${result.profile} aplicado`} className="mt-4" aria-label={`Perfil ${result.profile} aplicado`}>
          <p className="text-sm">
            Fechados: {result.closed.length > 0 ? result.closed.join(', ') : 'nenhum'}.
          </p>
          {result.not_closed.length > 0 && (
            <p className="mt-1 text-sm text-warn">Não fechados: {result.not_closed.join(' · ')}</p>
          )}
          {result.power && <p className="mt-1 text-sm">{result.power}</p>}
          {result.unrecorded && <p className="mt-1 text-sm text-warn">{result.unrecorded}</p>}
        </Card>
      )}

      {editing && <ProfilePolicyDialog p={editing} onClose={() => setEditing(null)} onSave={save} />}
    </div>
  );
}

export function ProfilePolicyDialog({
  p,
  onClose,
  onSave,
}: {
  p: WorkProfile;
  onClose: () => void;
  onSave: (p: WorkProfile) => void | Promise<void>;
}) {
  const [preserve, setPreserve] = useState(p.preserve.join('\n'));
  const [close, setClose] = useState(p.close.join('\n'));
  const area = 'mt-1 w-full rounded-lg border border-line bg-surface-2 px-2 py-1.5 font-mono text-xs text-fg';
  return (
    <Modal
      open
      title={`Política: ${p.name}`}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancelar
          </Button>
          <Button
            variant="primary"
            onClick={() => void onSave({ ...p, preserve: parsePolicyText(preserve), close: parsePolicyText(close) })}
          >
            Salvar
          </Button>
        </>
      }
    >
      <p className="mb-3 text-xs text-muted">
        Um executável por linha (ex.: code.exe). Processos do sistema, segurança e sua lista de proteção nunca são
        fechados, mesmo que listados aqui.
      </p>
      <label className="mb-3 block text-sm">
        Sempre preservar
        <textarea rows={6} className={area} value={preserve} onChange={(e) => setPreserve(e.target.value)} spellCheck={false} />
      </label>
      <label className="block text-sm">
        Elegíveis para fechamento
        <textarea rows={6} className={area} value={close} onChange={(e) => setClose(e.target.value)} spellCheck={false} />
      </label>
    </Modal>
  );
}

// `auto` builds the report when the tab opens; each later `request` (the
// palette asking again while the page is shown) builds it once more.
export function ReportTab({ auto, request = auto ? 1 : 0 }: { auto: boolean; request?: number }) {
  const [report, setReport] = useState<BusinessReport | null>(null);
  const [path, setPath] = useState<string | null>(null);
  // The two exports may run at once; each keeps its own spinner.
  const action = useParallelActions();
  const built = useRef(0);
  const run = action.run;

  const build = useCallback(() => {
    void run('build', async () => setReport(await api.reportBuild()));
  }, [run]);

  useEffect(() => {
    if (auto && request > built.current) {
      built.current = request;
      build();
    }
  }, [auto, request, build]);

  // Two exports may be in flight: the path shown is that of the one asked
  // last that has answered, whatever order the answers come in.
  const exportsAsked = useRef(0);
  const exportShown = useRef(0);
  const exportAs = (format: 'json' | 'csv') => {
    const n = ++exportsAsked.current;
    void action.run(`export:${format}`, async () => {
      const written = await api.reportExport(format);
      if (n < exportShown.current) return;
      exportShown.current = n;
      setPath(written);
    });
  };

  return (
    <div>
      <ErrorBanner error={action.error} />
      <div className="no-print mb-4 flex flex-wrap items-center gap-2">
        <Button variant="primary" busy={action.busy('build')} onClick={build}>
          Gerar relatório
        </Button>
        <Button busy={action.busy('export:json')} onClick={() => exportAs('json')}>
          <FileJson size={15} aria-hidden />
          Exportar JSON
        </Button>
        <Button busy={action.busy('export:csv')} onClick={() => exportAs('csv')}>
          <FileSpreadsheet size={15} aria-hidden />
          Exportar CSV
        </Button>
        <Button title="Use “Microsoft Print to PDF” para salvar em PDF" disabled={!report} onClick={() => window.print()}>
          <Printer size={15} aria-hidden />
          Imprimir / PDF
        </Button>
      </div>
      {path && (
        <div className="no-print mb-4 flex flex-wrap items-center gap-2">
          <code className="selectable text-xs break-all" data-testid="export-path">
            {path}
          </code>
          <Button variant="ghost" onClick={() => void action.run('reveal', () => api.revealReport(path))}>
            <FolderOpen size={15} aria-hidden />
            Mostrar no Explorer
          </Button>
        </div>
      )}
      {report ? <ReportView r={report} /> : (
        <EmptyState>
          Gere um relatório para ver a saúde operacional, principais consumidores e recomendações de manutenção.
        </EmptyState>
      )}
    </div>
  );
}

const joinParts = (...parts: Array<string | null | undefined>) => parts.map((p) => p ?? '').join(' ');

function ReportView({ r }: { r: BusinessReport }) {
  const s = r.system;
  const pct = r.ram_total > 0 ? (r.ram_avail / r.ram_total) * 100 : null;
  return (
    <div className="flex flex-col gap-4">
      <Card
        title={`Relatório · ${s.hostname ?? 'este computador'}`}
        actions={
          <span className="text-xs text-muted">
            {formatDateTime(r.generated_at)} · Ardentwave {r.app_version}
          </span>
        }
      >
        <div className="grid grid-cols-1 gap-x-6 md:grid-cols-2 print:grid-cols-2">
          <div>
            <InfoRow k="Windows" v={`${joinParts(s.os_name, s.os_display_version)} (${s.os_build ?? ''})`} />
            <InfoRow k="Processador" v={s.cpu_name ?? ''} />
            <InfoRow k="RAM instalada" v={formatBytes(r.ram_total)} />
          </div>
          <div>
            <InfoRow k="RAM disponível agora" v={`${formatBytes(r.ram_avail)} (${formatPercent(pct, 0)})`} />
            <InfoRow k="Ligado há" v={formatUptime(s.uptime_s)} />
            <InfoRow k="Eventos de otimização (30 dias)" v={`${r.events.length} · ${r.failures.length} falhas`} />
          </div>
        </div>
      </Card>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 print:grid-cols-2">
        <Card title="Saúde operacional">
          <Bullets items={r.health} />
        </Card>
        <Card title="Manutenção recomendada">
          <Bullets items={r.maintenance} />
        </Card>
        <Card title="Maiores consumidores de CPU (média ~60 s)">
          <TopConsumersTable rows={r.top_cpu} />
        </Card>
        <Card title="Maiores consumidores de RAM">
          <TopConsumersTable rows={r.top_mem} />
        </Card>
      </div>
      <Card title="Diagnósticos">
        {r.diagnostics.length === 0 ? (
          <p className="text-sm text-muted">Nenhum problema sustentado no momento da coleta.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {r.diagnostics.map((f, i) => {
              const sev = labelOf(severityLabels, f.severity);
              return (
                <li key={i} className="text-sm">
                  <Badge tone={sev.tone}>{sev.label}</Badge> <b>{f.title}</b> — {f.metric}. {f.action}
                </li>
              );
            })}
          </ul>
        )}
      </Card>
      {r.failures.length > 0 && (
        <Card title="Falhas registradas">
          <ul className="flex flex-col gap-1 text-sm">
            {r.failures.map((f) => (
              <li key={f.id}>
                {formatDateTime(f.started_at)} · {f.description}: {f.message}
              </li>
            ))}
          </ul>
        </Card>
      )}
    </div>
  );
}

function Bullets({ items }: { items: string[] }) {
  return (
    <ul className="list-disc pl-5 text-sm">
      {items.map((t, i) => (
        <li key={i}>{t}</li>
      ))}
    </ul>
  );
}

export function TopConsumersTable({ rows }: { rows: ReportConsumer[] }) {
  return (
    // The figures take the width they need, each on one line with its unit;
    // the name gets the rest and is cut with an ellipsis.
    <table className="w-full text-sm">
      <thead>
        <tr className="text-left text-xs text-muted">
          <th className="pb-1 font-medium">Aplicativo</th>
          <th className="pb-1 pl-3 text-right font-medium">CPU</th>
          <th className="pb-1 pl-3 text-right font-medium">RAM</th>
          <th className="pb-1 pl-3 text-right font-medium">Disco</th>
        </tr>
      </thead>
      <tbody className="tabular">
        {rows.map((r, i) => (
          <tr key={`${r.pid}-${i}`} className="border-t border-line">
            <td className="w-full max-w-0 truncate py-1" title={r.name}>
              {r.name}
            </td>
            <td className="py-1 pl-3 text-right whitespace-nowrap">{formatPercent(r.cpu_avg, 1)}</td>
            <td className="py-1 pl-3 text-right whitespace-nowrap">{formatBytes(r.mem)}</td>
            <td className="py-1 pl-3 text-right whitespace-nowrap">{formatRate(r.disk_rate)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
