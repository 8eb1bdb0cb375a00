import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AppWindow, ArrowDown, Lock, Search, ShieldQuestion, Star } from 'lucide-react';
import { api } from '../lib/api';
import { errorText } from '../lib/errors';
import { formatBytes, formatPercent, formatRate } from '../lib/format';
import { usePollResource, useRunAction } from '../lib/hooks';
import {
  backgroundApps,
  closeResultText,
  forceEndSummary,
  forceEndTargets,
  forceEndText,
  groupAction,
  isClosable,
  processCategoryLabels,
  PROTECTION_UNKNOWN,
  protectionUnknown,
  stripExe,
  USER_PROTECTED_REASON,
  viewGroups,
  viewRows,
  type AppGroup,
  type ProcessView,
  type SortKey,
} from '../lib/processes';
import type { CloseOutcome, ProcessEntry, Target } from '../lib/wire';
import type { PageProps } from '../shell/pageProps';
import { StoredDocumentBanner } from '../shell/StoredDocumentBanner';
import { Badge, Button, cx, PageHeader, SegmentedChoice, TabPanel, useTabIds } from '../ui/kit';
import { Modal } from '../ui/Modal';
import { ProcessDetailsDialog } from './ProcessDetailsDialog';

const STATUS_LIFETIME_MS = 6000;
const DASH = '—';

// Rows as dense as the system's task manager: one fixed height, whatever a row
// holds; the row's buttons fit inside it instead of making it taller.
const ROW = 'group h-[26px] cursor-pointer hover:bg-surface-2 focus-within:bg-surface-2 [&>td]:border-b [&>td]:border-line [&:last-child>td]:border-b-0';
const CELL = 'h-[26px] px-3 py-0 leading-tight whitespace-nowrap';
const NUM = cx(CELL, 'tabular text-right');
const ROW_BUTTON = 'h-[22px] rounded-md! px-2! py-0! text-xs!';

const targetOf = (p: ProcessEntry): Target => ({ pid: p.pid, start_time: p.start_time });

function SortHeading({
  label,
  k,
  sort,
  setSort,
  align = 'right',
}: {
  label: string;
  k: SortKey;
  sort: SortKey;
  setSort: (k: SortKey) => void;
  align?: 'left' | 'right';
}) {
  const active = sort === k;
  return (
    <th scope="col" className={cx('px-3 py-1.5 font-medium', align === 'right' ? 'text-right' : 'text-left')} aria-sort={active ? 'descending' : undefined}>
      <button
        type="button"
        onClick={() => setSort(k)}
        className={cx('inline-flex items-center gap-1 hover:text-fg', active ? 'text-accent' : 'text-muted')}
      >
        {label}
        {active && <ArrowDown size={13} aria-hidden />}
      </button>
    </th>
  );
}

// The mark of a process whose protection the unreadable lists cannot confirm.
function UnknownProtectionMark() {
  return (
    <span title={PROTECTION_UNKNOWN} className="inline-flex shrink-0">
      <ShieldQuestion size={13} role="img" aria-label={PROTECTION_UNKNOWN} className="text-warn" />
    </span>
  );
}

function GroupNameCell({ g }: { g: AppGroup }) {
  return (
    <div className="flex min-w-0 items-center gap-2">
      {g.hasWindow ? (
        <AppWindow size={15} role="img" aria-label="Com janela" className="shrink-0 text-muted" />
      ) : (
        <span className="inline-block w-[15px] shrink-0" aria-hidden />
      )}
      <span className="truncate" title={g.main.exe ?? g.main.name}>
        {stripExe(g.name)}
      </span>
      {g.procs.length > 1 && <span className="tabular shrink-0 text-xs text-muted">{g.procs.length}</span>}
      {g.main.category === 'own' && <Badge tone="accent">Ardentwave</Badge>}
      {g.main.in_optimize_list && <Star size={13} role="img" aria-label="Na lista de otimização" className="shrink-0 text-warn" />}
      {g.protectionUnknown && <UnknownProtectionMark />}
      {g.protectedReason && (
        <span title={g.protectedReason} className="inline-flex shrink-0">
          <Lock size={13} role="img" aria-label={`Protegido: ${g.protectedReason}`} className="text-muted" />
        </span>
      )}
    </div>
  );
}

export function ProcessesPage({ intent, intentSeq }: PageProps) {
  const [view, setView] = useState<ProcessView>(intent === 'background' ? 'background' : 'apps');
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortKey>('mem');
  const [details, setDetails] = useState<{ p: ProcessEntry; groupSize: number } | null>(null);
  const [confirm, setConfirm] = useState<AppGroup | null>(null);
  const [message, setMessage] = useState<{ text: string; n: number } | null>(null);
  const messageSeq = useRef(0);
  const list = usePollResource(api.processes, 2000);
  const action = useRunAction();
  const viewTabs = useTabIds<ProcessView>();

  useEffect(() => {
    if (intent === 'background') setView('background');
  }, [intent, intentSeq]);

  useEffect(() => {
    if (!message) return;
    const t = setTimeout(() => setMessage((m) => (m?.n === message.n ? null : m)), STATUS_LIFETIME_MS);
    return () => clearTimeout(t);
  }, [message]);

  const say = (text: string) => setMessage({ text, n: ++messageSeq.current });

  const rows = list.data;
  // While the stored lists cannot be read every row says so (its membership
  // is null); why, with the way back, is what `lists_get` answers.
  const listsUnknown = rows?.some((r) => r.user_protected === null) ?? false;
  const [listsError, setListsError] = useState<string | null>(null);
  useEffect(() => {
    if (!listsUnknown) {
      setListsError(null);
      return;
    }
    let alive = true;
    api.listsGet().then(
      () => alive && setListsError(null),
      (e: unknown) => alive && setListsError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [listsUnknown]);
  const bgCount = useMemo(() => (rows ? backgroundApps(rows).length : null), [rows]);
  const groups = useMemo(
    () => (rows && view !== 'all' ? viewGroups(rows, view, search, sort) : []),
    [rows, view, search, sort],
  );
  const procRows = useMemo(() => (rows && view === 'all' ? viewRows(rows, search, sort) : []), [rows, view, search, sort]);

  const resetLists = () => {
    action.setError(null);
    list.reload();
  };

  const closeApp = (g: AppGroup) =>
    action.run(`close:${g.key}`, async () => {
      let last: CloseOutcome | null = null;
      let unrecorded: string | null = null;
      try {
        for (const p of g.procs.filter((m) => m.has_window && isClosable(m))) {
          const r = await api.processClose(targetOf(p));
          last = r;
          unrecorded ??= r.unrecorded;
        }
        if (last) say(unrecorded ? `${closeResultText(last)} ${unrecorded}` : closeResultText(last));
      } finally {
        list.reload();
      }
    });

  const forceEnd = (g: AppGroup) => {
    setConfirm(null);
    return action.run(`force:${g.key}`, async () => {
      let n = 0;
      let unrecorded: string | null = null;
      for (const p of forceEndTargets(g)) {
        try {
          unrecorded ??= (await api.processForce(targetOf(p))).unrecorded;
          n += 1;
        } catch {
          // Single failures are silent; only the successes are reported.
        }
      }
      say(unrecorded ? `${forceEndSummary(g.name, n)} ${unrecorded}` : forceEndSummary(g.name, n));
      list.reload();
    });
  };

  const grouped = view !== 'all';
  const nameHeading = grouped ? 'Aplicativo' : 'Processo';
  let footer: ReactNode = null;
  if (!rows) footer = 'Carregando processos…';
  else if (grouped && groups.length === 0)
    footer = view === 'background' ? 'Nenhum app relevante rodando em segundo plano.' : 'Nada encontrado.';

  return (
    <div>
      <PageHeader
        title="Processos"
        info="Dados reais do Windows, atualizados a cada 2 s. CPU = % da capacidade total da máquina. Processos do sistema, serviços, antivírus, anti-cheat, VPN e backup nunca podem ser encerrados pelo Ardentwave. “Fechar” pede ao app para fechar (ele pode pedir para salvar); “Encerrar” força e pode perder dados não salvos."
        actions={
          <label className="flex items-center gap-2 rounded-lg border border-line bg-surface px-2.5 py-1.5 focus-within:border-accent">
            <Search size={15} className="text-muted" aria-hidden />
            <input
              type="search"
              aria-label="Buscar processo"
              placeholder="Buscar"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
              className="w-48 bg-transparent text-sm outline-none placeholder:text-muted"
            />
          </label>
        }
      />
      {/* The protection lists that cannot be read are shown with their way
          back; an action refused for the same reason is not shown twice. */}
      <StoredDocumentBanner
        error={(action.error === listsError ? null : action.error) ?? list.error}
        onReset={() => {
          action.setError(null);
          list.reload();
        }}
      />
      <StoredDocumentBanner tone="warn" error={listsError} onReset={resetLists} />
      {listsError && (
        <p className="-mt-2 mb-4 text-sm text-warn">
          Até lá, a proteção de cada app não pode ser confirmada, e nenhum é fechado pelo Ardentwave.
        </p>
      )}
      <div className="mb-3 flex min-w-0 items-center gap-4">
        <SegmentedChoice<ProcessView>
          label="Visão"
          value={view}
          onChange={setView}
          ids={viewTabs}
          options={[
            { id: 'apps', label: 'Aplicativos' },
            { id: 'background', label: bgCount === null ? 'Segundo plano' : `Segundo plano (${bgCount})` },
            { id: 'all', label: 'Todos os processos' },
          ]}
        />
        <div role="status" aria-live="polite" className="min-w-0 flex-1 truncate text-sm text-ok">
          {message?.text}
        </div>
      </div>

      <TabPanel ids={viewTabs} tab={view} className="rounded-xl border border-line bg-surface">
        <table className="w-full table-fixed border-separate border-spacing-0 text-sm">
          <colgroup>
            <col />
            {!grouped && <col className="w-28" />}
            <col className="w-24" />
            <col className="w-28" />
            <col className="w-28" />
            <col className="w-36" />
          </colgroup>
          <thead className="text-xs [&_th]:sticky [&_th]:top-0 [&_th]:z-10 [&_th]:border-b [&_th]:border-line [&_th]:bg-surface">
            <tr>
              <SortHeading label={nameHeading} k="name" sort={sort} setSort={setSort} align="left" />
              {!grouped && (
                <th scope="col" className="px-3 py-1.5 text-left font-medium text-muted">
                  Tipo
                </th>
              )}
              <SortHeading label="CPU" k="cpu" sort={sort} setSort={setSort} />
              <SortHeading label="Memória" k="mem" sort={sort} setSort={setSort} />
              <SortHeading label="Disco" k="disk" sort={sort} setSort={setSort} />
              <th scope="col" aria-label="Ações" className="rounded-tr-xl" />
            </tr>
          </thead>
          <tbody>
            {grouped &&
              groups.map((g) => {
                const act = groupAction(g);
                const busyClose = action.busy === `close:${g.key}`;
                const busyForce = action.busy === `force:${g.key}`;
                return (
                  <tr
                    key={g.key}
                    tabIndex={0}
                    data-app-key={g.key}
                    onClick={() => setDetails({ p: g.main, groupSize: g.procs.length })}
                    onKeyDown={(e) => {
                      if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
                      // The key press ends here: its default action would click
                      // whichever button the opening dialog has just focused.
                      e.preventDefault();
                      setDetails({ p: g.main, groupSize: g.procs.length });
                    }}
                    className={ROW}
                  >
                    <td className={CELL}>
                      <GroupNameCell g={g} />
                    </td>
                    <td className={NUM}>{g.unreadable ? DASH : formatPercent(g.cpu, 1)}</td>
                    <td className={NUM}>{g.unreadable ? DASH : formatBytes(g.mem)}</td>
                    <td className={NUM}>{g.disk > 0 ? formatRate(g.disk) : DASH}</td>
                    <td className={cx(CELL, 'text-right')} onClick={(e) => e.stopPropagation()}>
                      <div
                        className={cx(
                          'flex justify-end opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 focus-within:opacity-100',
                          (busyClose || busyForce) && 'opacity-100',
                        )}
                      >
                        {act === 'close' && (
                          <Button
                            className={ROW_BUTTON}
                            busy={busyClose}
                            disabled={action.busy !== null && !busyClose}
                            onClick={() => closeApp(g)}
                          >
                            Fechar
                          </Button>
                        )}
                        {act === 'force' && (
                          <Button
                            variant="ghost"
                            className={cx(ROW_BUTTON, 'text-danger hover:text-danger')}
                            busy={busyForce}
                            disabled={action.busy !== null && !busyForce}
                            onClick={() => setConfirm(g)}
                          >
                            Encerrar…
                          </Button>
                        )}
                      </div>
                    </td>
                  </tr>
                );
              })}
            {!grouped &&
              procRows.map((p) => {
                const locked = p.protected_reason ?? (p.user_protected ? USER_PROTECTED_REASON : null);
                return (
                  <tr
                    key={`${p.pid}-${p.start_time}`}
                    onClick={() => setDetails({ p, groupSize: 1 })}
                    className={ROW}
                  >
                    <td className={CELL}>
                      <div className="flex min-w-0 items-center gap-2">
                        <span className="truncate" title={p.exe ?? p.name}>
                          {p.name}
                        </span>
                        <span className="tabular shrink-0 text-xs text-muted">{p.pid}</span>
                        {locked && (
                          <span title={locked} className="inline-flex shrink-0">
                            <Lock size={13} role="img" aria-label={`Protegido: ${locked}`} className="text-muted" />
                          </span>
                        )}
                        {protectionUnknown(p) && <UnknownProtectionMark />}
                      </div>
                    </td>
                    <td className={cx(CELL, 'truncate text-muted')}>{processCategoryLabels[p.category] ?? p.category}</td>
                    <td className={NUM}>{p.mem === 0 ? DASH : formatPercent(p.cpu, 1)}</td>
                    <td className={NUM}>{p.mem === 0 ? DASH : formatBytes(p.mem)}</td>
                    <td className={NUM}>
                      {p.disk_read + p.disk_write > 0 ? formatRate(p.disk_read + p.disk_write) : DASH}
                    </td>
                    <td className={CELL} />
                  </tr>
                );
              })}
          </tbody>
        </table>
        {footer && <div className="px-4 py-6 text-center text-sm text-muted">{footer}</div>}
      </TabPanel>

      {details && (
        <ProcessDetailsDialog
          key={`${details.p.pid}-${details.p.start_time}`}
          p={rows?.find((r) => r.pid === details.p.pid && r.start_time === details.p.start_time) ?? details.p}
          groupSize={details.groupSize}
          onClose={() => setDetails(null)}
          onChanged={() => {
            list.reload();
            setDetails(null);
          }}
          onListsReset={resetLists}
        />
      )}
      <Modal
        open={confirm !== null}
        title={confirm ? `Encerrar ${stripExe(confirm.name)}?` : ''}
        onClose={() => setConfirm(null)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirm(null)}>
              Cancelar
            </Button>
            <Button variant="danger" onClick={() => confirm && forceEnd(confirm)}>
              Encerrar
            </Button>
          </>
        }
      >
        {confirm ? forceEndText(confirm) : null}
      </Modal>
    </div>
  );
}
