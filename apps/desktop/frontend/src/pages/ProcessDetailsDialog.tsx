import { useEffect, useState } from 'react';
import { Shield, ShieldOff, Star, StarOff } from 'lucide-react';
import { api } from '../lib/api';
import { formatBytes, formatPercent, NOT_AVAILABLE } from '../lib/format';
import { useRunAction } from '../lib/hooks';
import { closeResultText, isClosable, processCategoryLabels, protectionUnknown } from '../lib/processes';
import type { CloseOutcome, ProcessDetails, ProcessEntry, Unrecorded } from '../lib/wire';
import { StoredDocumentBanner } from '../shell/StoredDocumentBanner';
import { Button, InfoRow } from '../ui/kit';
import { Modal } from '../ui/Modal';

export function processStatusText(p: ProcessEntry): string {
  if (p.protected_reason) return `Protegido — ${p.protected_reason}`;
  if (p.user_protected) return 'Protegido por você';
  if (p.user_protected === null) return 'Proteção não confirmada — as listas de proteção não puderam ser lidas';
  return p.has_window ? 'Com janela aberta' : 'Em segundo plano';
}

export function ProcessDetailsDialog({
  p,
  groupSize,
  onClose,
  onChanged,
  onListsReset,
}: {
  p: ProcessEntry;
  groupSize: number;
  onClose: () => void;
  onChanged: () => void;
  // The unreadable lists were reset from this dialog: the page reads its list again.
  onListsReset?: () => void;
}) {
  const [details, setDetails] = useState<ProcessDetails | null>(null);
  const [result, setResult] = useState<(CloseOutcome & Unrecorded) | null>(null);
  const [confirming, setConfirming] = useState(false);
  const action = useRunAction();
  const target = { pid: p.pid, start_time: p.start_time };

  useEffect(() => {
    let alive = true;
    api.processDetails({ pid: p.pid, start_time: p.start_time }).then(
      (d) => {
        if (alive) setDetails(d);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [p.pid, p.start_time]);

  const closable = isClosable(p);
  // Protecting is offered also while the lists cannot be read: the refusal
  // then says why, with the way back.
  const protectable = closable || protectionUnknown(p);
  const readable = p.mem > 0;

  const changeList = async (list: 'protected' | 'optimize', member: boolean) => {
    const ok = await action.run(`${list}:${member}`, () => api.listSet(p.name, list, member));
    if (ok !== undefined) onChanged();
  };

  const close = async () => {
    const r = await action.run('close', () => api.processClose(target));
    if (r) setResult(r);
  };

  const force = async () => {
    const r = await action.run('force', () => api.processForce(target));
    setConfirming(false);
    if (r) setResult(r);
  };

  const ended = result?.kind === 'closed';
  const left = (
    <div className="mr-auto flex flex-wrap gap-1">
      {protectable && (
        <Button variant="ghost" title="Nunca fechar este app" busy={action.busy === 'protected:true'} onClick={() => changeList('protected', true)}>
          <Shield size={15} aria-hidden />
          Proteger
        </Button>
      )}
      {!closable && p.user_protected && (
        <Button variant="ghost" busy={action.busy === 'protected:false'} onClick={() => changeList('protected', false)}>
          <ShieldOff size={15} aria-hidden />
          Desproteger
        </Button>
      )}
      {closable && (
        <Button
          variant="ghost"
          title="Sugerir fechar este app no “Otimizar meu PC”"
          busy={action.busy === `optimize:${!p.in_optimize_list}`}
          onClick={() => changeList('optimize', !p.in_optimize_list)}
        >
          {p.in_optimize_list ? <StarOff size={15} aria-hidden /> : <Star size={15} aria-hidden />}
          {p.in_optimize_list ? 'Remover da otimização' : 'Fechar ao otimizar'}
        </Button>
      )}
    </div>
  );
  const right =
    closable && !ended ? (
      <>
        {(result !== null || !p.has_window) && (
          <Button variant="ghost" className="text-danger hover:text-danger" onClick={() => setConfirming(true)}>
            Encerrar…
          </Button>
        )}
        {p.has_window && (
          <Button variant="primary" busy={action.busy === 'close'} onClick={close}>
            Fechar
          </Button>
        )}
      </>
    ) : null;

  return (
    <Modal
      open
      title={details?.description ?? p.name}
      onClose={onClose}
      closeLabel="Fechar detalhes"
      footer={
        <>
          {left}
          {right}
        </>
      }
    >
      <StoredDocumentBanner
        error={action.error}
        onReset={() => {
          action.setError(null);
          onListsReset?.();
        }}
      />
      <InfoRow k="Processo" v={`${p.name} · PID ${p.pid}${groupSize > 1 ? ` (1 de ${groupSize})` : ''}`} />
      <InfoRow k="Fabricante" v={details?.company ?? NOT_AVAILABLE} />
      <InfoRow k="Uso" v={readable ? `${formatPercent(p.cpu, 1)} CPU · ${formatBytes(p.mem)}` : NOT_AVAILABLE} />
      <InfoRow k="Status" v={processStatusText(p)} />
      <details className="mt-3">
        <summary className="cursor-pointer py-1 text-sm text-muted hover:text-fg">Mais detalhes</summary>
        <InfoRow k="Caminho" v={p.exe ? <span className="font-mono text-xs break-all">{p.exe}</span> : NOT_AVAILABLE} />
        <InfoRow k="Assinatura" v={details?.signature ?? '…'} />
        <InfoRow k="Tipo" v={processCategoryLabels[p.category] ?? p.category} />
        <InfoRow k="Prioridade" v={details?.priority ?? NOT_AVAILABLE} />
        <InfoRow k="Sessão" v={details?.session !== null && details?.session !== undefined ? String(details.session) : NOT_AVAILABLE} />
        <InfoRow k="CPU média (~60 s)" v={readable ? formatPercent(p.cpu_avg, 1) : NOT_AVAILABLE} />
      </details>
      {result && (
        <div role="status" className="mt-3 rounded-lg border border-line bg-surface-2 px-3 py-2 text-sm">
          {closeResultText(result)}
          {result.unrecorded && <div className="mt-1 text-warn">{result.unrecorded}</div>}
        </div>
      )}
      <Modal
        open={confirming}
        title="Encerrar à força?"
        onClose={() => setConfirming(false)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirming(false)}>
              Cancelar
            </Button>
            <Button variant="danger" busy={action.busy === 'force'} onClick={force}>
              Encerrar
            </Button>
          </>
        }
      >
        {p.name} será encerrado imediatamente, sem chance de salvar. Dados não salvos serão perdidos.
      </Modal>
    </Modal>
  );
}

