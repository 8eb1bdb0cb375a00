import { useCallback, useEffect, useRef, useState } from 'react';
import { RefreshCw, Trash2 } from 'lucide-react';
import { api } from '../lib/api';
import { invalidateCached } from '../lib/cache';
import { errorText } from '../lib/errors';
import { formatBytes } from '../lib/format';
import { useRunAction } from '../lib/hooks';
import {
  cleanupCount,
  cleanupSelectable,
  cleanupSize,
  confirmPermanent,
  defaultCleanupSelection,
  reportErrors,
  reportLine,
  selectedBytes,
  selectedEntries,
  toggleSelected,
} from '../lib/optimize';
import type { CleanupReport, CleanupScanEntry } from '../lib/wire';
import type { PageProps } from '../shell/pageProps';
import { Badge, Button, Card, Checkbox, cx, EmptyState, ErrorBanner, InfoTip, PageHeader, StickyFooter } from '../ui/kit';
import { Modal } from '../ui/Modal';

const INFO =
  'Somente categorias fixas e seguras. Downloads, documentos, dados de navegadores, pontos de restauração, Windows Update e arquivos em uso nunca são removidos. Junções e links simbólicos não são seguidos.';

function ScanRow({ e, checked, onChange }: { e: CleanupScanEntry; checked: boolean; onChange: (on: boolean) => void }) {
  const disabled = !cleanupSelectable(e);
  return (
    <li className="flex items-center gap-3 border-b border-line py-2.5 last:border-b-0" data-category={e.category}>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <Checkbox
            checked={checked}
            disabled={disabled}
            onChange={onChange}
            label={<span className={cx(disabled && 'text-muted')}>{e.label}</span>}
          />
          {e.category === 'recycle_bin' && <Badge tone="warn">Permanente</Badge>}
        </div>
        {!e.available && e.unavailable_reason && <div className="mt-0.5 pl-6 text-xs text-muted">{e.unavailable_reason}</div>}
      </div>
      <span className="tabular shrink-0 text-sm">{cleanupSize(e)}</span>
      <InfoTip label={`Detalhes de ${e.label}`}>
        <span className="block">{e.description}</span>
        {e.paths.length > 0 && (
          <span className="selectable mt-2 block font-mono break-all text-muted">{e.paths.join(' · ')}</span>
        )}
        {e.available && <span className="tabular mt-2 block">{cleanupCount(e)}</span>}
      </InfoTip>
    </li>
  );
}

export function CleanupPage({ go }: PageProps) {
  const [scan, setScan] = useState<CleanupScanEntry[] | null>(null);
  const [scanError, setScanError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  const [confirming, setConfirming] = useState(false);
  const [reports, setReports] = useState<CleanupReport[] | null>(null);
  const scanSeq = useRef(0);
  const action = useRunAction();

  // Only the newest scan may set the rows; an older answer arriving late is dropped.
  const rescan = useCallback(async () => {
    const seq = ++scanSeq.current;
    try {
      const list = await api.cleanupScan();
      if (seq !== scanSeq.current) return;
      setScan(list);
      setScanError(null);
      setSelected(defaultCleanupSelection(list));
    } catch (e) {
      if (seq !== scanSeq.current) return;
      setScan([]);
      setSelected([]);
      setScanError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void rescan();
  }, [rescan]);

  const rows = scan ?? [];
  const chosen = selectedEntries(rows, selected);
  const total = selectedBytes(rows, selected);

  const clean = () => {
    setConfirming(false);
    const categories = chosen.map((e) => e.category);
    const permanent = confirmPermanent(rows, selected);
    void action.run('clean', async () => {
      const out = await api.cleanupRun(categories, permanent);
      setReports(out);
      invalidateCached('cleanup-scan');
      await rescan();
    });
  };

  return (
    <div>
      <PageHeader
        title="Limpeza"
        subtitle="Libere espaço com segurança. Arquivos pessoais nunca são tocados."
        info={INFO}
        actions={
          <Button variant="ghost" aria-label="Analisar novamente" title="Analisar novamente" busy={scan === null} onClick={() => void rescan()}>
            {scan !== null && <RefreshCw size={16} aria-hidden />}
          </Button>
        }
      />
      <ErrorBanner error={action.error ?? scanError} />

      {scan === null ? (
        <EmptyState>Analisando arquivos elegíveis…</EmptyState>
      ) : (
        rows.length > 0 && (
          <Card>
            <ul>
              {rows.map((e) => (
                <ScanRow
                  key={e.category}
                  e={e}
                  checked={selected.includes(e.category)}
                  onChange={(on) => setSelected((sel) => toggleSelected(sel, e.category, on))}
                />
              ))}
            </ul>
          </Card>
        )
      )}

      {reports && (
        <Card
          title="Resultado"
          className="mt-4"
          actions={
            <Button variant="ghost" onClick={() => go('history')}>
              Histórico
            </Button>
          }
        >
          <ul className="selectable space-y-2 text-sm" aria-label="Resultado">
            {reports.map((r, i) => {
              const errors = reportErrors(r);
              return (
                <li key={i}>
                  <div className="tabular">{reportLine(r, rows)}</div>
                  {errors && <div className="text-xs text-danger">{errors}</div>}
                </li>
              );
            })}
          </ul>
        </Card>
      )}

      <StickyFooter>
        <span className="tabular mr-auto text-sm text-muted">{`${formatBytes(total)} selecionados`}</span>
        <Button
          variant="primary"
          disabled={chosen.length === 0}
          busy={action.busy === 'clean'}
          onClick={() => setConfirming(true)}
        >
          {action.busy !== 'clean' && <Trash2 size={15} aria-hidden />}
          Limpar
        </Button>
      </StickyFooter>

      <Modal
        open={confirming}
        title="Confirmar limpeza"
        onClose={() => setConfirming(false)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirming(false)}>
              Cancelar
            </Button>
            <Button variant="primary" onClick={clean}>
              {`Limpar ${formatBytes(total)}`}
            </Button>
          </>
        }
      >
        <ul className="list-disc space-y-1 pl-5">
          {chosen.map((e) => (
            <li key={e.category}>{`${e.label}: ${formatBytes(e.bytes)}`}</li>
          ))}
        </ul>
        <p className="mt-3 text-warn">Arquivos excluídos não vão para a Lixeira e não podem ser recuperados pelo Ardentwave.</p>
      </Modal>
    </div>
  );
}
