import { useState } from 'react';
import { RefreshCw, Undo2 } from 'lucide-react';
import { canRollback, categoryLabel, cleanupFreedBytes, runKindLabel, statusBadge } from '../lib/business';
import type { OperationRecord, RunRecord } from '../lib/wire';
import { api } from '../lib/api';
import { formatBytes, formatDateTime } from '../lib/format';
import { usePollResource, useRunAction } from '../lib/hooks';
import { labelOf, riskLabels } from '../lib/labels';
import { Badge, Button, EmptyState, ErrorBanner, PageHeader, SegmentedChoice, TabPanel, useTabIds } from '../ui/kit';
import { Modal } from '../ui/Modal';

type Tab = 'ops' | 'runs';

function OperationDetail({ op }: { op: OperationRecord }) {
  const freed = op.message ? null : cleanupFreedBytes(op);
  return (
    <div className="min-w-0">
      {op.message ? (
        <div className="[overflow-wrap:anywhere]">{op.message}</div>
      ) : (
        freed !== null && <div>{formatBytes(freed)} liberados</div>
      )}
      <div className="text-xs whitespace-nowrap text-muted tabular">{op.duration_ms} ms</div>
    </div>
  );
}

export function HistoryPage() {
  const ops = usePollResource<OperationRecord[]>(() => api.historyOps(300));
  const runs = usePollResource<RunRecord[]>(() => api.historyRuns(50));
  const [tab, setTab] = useState<Tab>('ops');
  const tabs = useTabIds<Tab>();
  const [confirm, setConfirm] = useState<OperationRecord | null>(null);
  const action = useRunAction();
  // What the last undo could not record (it was made).
  const [unrecorded, setUnrecorded] = useState<string | null>(null);

  const rollback = (op: OperationRecord) => {
    setConfirm(null);
    setUnrecorded(null);
    void action.run(`rollback:${op.id}`, async () => {
      const r = await api.rollback(op.id);
      setUnrecorded(r.unrecorded);
      ops.reload();
    });
  };

  const opRows = ops.data ?? [];
  const runRows = runs.data ?? [];

  return (
    <div>
      <PageHeader
        title="Histórico"
        subtitle="Tudo o que o Ardentwave alterou. Inicialização, energia e gráficos podem ser revertidos."
        info="Toda alteração é registrada antes de ser executada (estado anterior, operação planejada, resultado). Alterações de inicialização e plano de energia podem ser revertidas. Arquivos excluídos e processos encerrados não podem ser restaurados."
        actions={
          <Button
            onClick={() => {
              ops.reload();
              runs.reload();
            }}
          >
            <RefreshCw size={15} aria-hidden />
            Atualizar
          </Button>
        }
      />
      <ErrorBanner error={action.error ?? ops.error ?? runs.error} />
      <ErrorBanner error={unrecorded} tone="warn" />
      <div className="mb-4">
        <SegmentedChoice<Tab>
          label="Histórico"
          value={tab}
          onChange={setTab}
          ids={tabs}
          options={[
            { id: 'ops', label: 'Operações' },
            { id: 'runs', label: 'Execuções e relatórios' },
          ]}
        />
      </div>

      <TabPanel ids={tabs} tab={tab}>
      {tab === 'ops' &&
        (opRows.length === 0 ? (
          ops.loading ? null : <EmptyState>Nenhuma operação registrada ainda.</EmptyState>
        ) : (
          <div className="overflow-x-auto rounded-xl border border-line bg-surface">
            <table className="w-full text-sm">
              <thead>
                <tr className="border-b border-line text-left text-xs text-muted">
                  <th className="px-2 py-2 font-medium">Quando</th>
                  <th className="px-2 py-2 font-medium">Operação</th>
                  <th className="px-2 py-2 font-medium">Categoria</th>
                  <th className="px-2 py-2 font-medium">Risco</th>
                  <th className="px-2 py-2 font-medium">Status</th>
                  <th className="px-2 py-2 font-medium">Detalhe</th>
                  <th className="px-2 py-2" />
                </tr>
              </thead>
              <tbody>
                {opRows.map((op) => {
                  const st = statusBadge(op.status, op.running);
                  const risk = labelOf(riskLabels, op.risk);
                  return (
                    <tr key={op.id} data-op-id={op.id} className="border-b border-line align-top last:border-b-0">
                      <td className="px-2 py-2 text-xs whitespace-nowrap text-muted">{formatDateTime(op.started_at)}</td>
                      <td className="min-w-[8rem] px-2 py-2 [overflow-wrap:anywhere]">{op.description}</td>
                      <td className="px-2 py-2 whitespace-nowrap">{categoryLabel(op.category)}</td>
                      <td className="px-2 py-2">
                        <Badge tone={risk.tone}>{risk.label}</Badge>
                      </td>
                      <td className="px-2 py-2">
                        <Badge tone={st.tone}>{st.label}</Badge>
                      </td>
                      <td className="px-2 py-2">
                        <OperationDetail op={op} />
                      </td>
                      <td className="px-2 py-2 text-right">
                        {canRollback(op) && (
                          <Button busy={action.busy === `rollback:${op.id}`} onClick={() => setConfirm(op)}>
                            <Undo2 size={15} aria-hidden />
                            Reverter
                          </Button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        ))}

      {tab === 'runs' &&
        (runRows.length === 0 ? (
          runs.loading ? null : <EmptyState>Nenhuma execução registrada ainda.</EmptyState>
        ) : (
          <div className="flex flex-col gap-2">
            {runRows.map((r) => (
              <details key={r.id} className="rounded-xl border border-line bg-surface px-4 py-2">
                <summary className="cursor-pointer text-sm">
                  <b>{runKindLabel(r.kind)}</b> <span className="text-muted">· {formatDateTime(r.created_at)}</span>
                </summary>
                <pre className="selectable mt-2 max-h-80 overflow-auto rounded-lg bg-surface-2 p-3 font-mono text-xs">
                  {JSON.stringify(r.report, null, 2)}
                </pre>
              </details>
            ))}
          </div>
        ))}
      </TabPanel>

      <Modal
        open={confirm !== null}
        title="Reverter operação?"
        onClose={() => setConfirm(null)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirm(null)}>
              Cancelar
            </Button>
            <Button variant="primary" onClick={() => confirm && rollback(confirm)}>
              Reverter
            </Button>
          </>
        }
      >
        <p>{confirm?.description}</p>
        <p className="mt-2 text-muted">O valor anterior registrado será restaurado exatamente como estava.</p>
      </Modal>
    </div>
  );
}
