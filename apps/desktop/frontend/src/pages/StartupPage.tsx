import { useCallback, useEffect, useRef, useState } from 'react';
import { BadgeCheck, Lock, RefreshCw } from 'lucide-react';
import { api } from '../lib/api';
import { invalidateCached } from '../lib/cache';
import { errorText } from '../lib/errors';
import { useRunAction } from '../lib/hooks';
import { recommendationBadge, sortStartup, startupDisplayName, startupSubtitle } from '../lib/optimize';
import type { StartupEntry } from '../lib/wire';
import { Badge, Button, Card, cx, ErrorBanner, PageHeader, Switch } from '../ui/kit';

const INFO =
  'Lista o registro Run e as pastas Inicializar. Desativar usa o mesmo mecanismo do Gerenciador de Tarefas: a entrada original é mantida e você pode reativar aqui ou reverter no Histórico. O Ardentwave não mede o tempo de inicialização de cada app.';

function EntryRow({
  e,
  locked,
  pending,
  onToggle,
}: {
  e: StartupEntry;
  locked: boolean;
  pending: boolean;
  onToggle: (on: boolean) => void;
}) {
  const rec = recommendationBadge(e.recommendation);
  return (
    <li
      className="flex items-center gap-3 border-b border-line py-2.5 last:border-b-0"
      title={`${e.source_label}\n${e.command}`}
      data-entry-id={e.id}
    >
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5">
          <span className={cx('truncate text-sm font-medium', !e.enabled && 'text-muted')}>{startupDisplayName(e)}</span>
          {e.signed === true && (
            <BadgeCheck size={14} role="img" aria-label="Assinado digitalmente" className="shrink-0 text-ok" />
          )}
        </div>
        <div className="truncate text-xs text-muted">{e.publisher ?? 'Fabricante desconhecido'}</div>
      </div>
      <Badge tone={rec.tone} title={e.recommendation}>
        {rec.text}
      </Badge>
      {locked ? (
        <span title="Requer administrador" className="inline-flex w-9 justify-center">
          <Lock size={15} role="img" aria-label="Requer administrador" className="text-muted" />
        </span>
      ) : (
        <Switch
          checked={e.enabled}
          busy={pending}
          label={`${e.enabled ? 'Desativar' : 'Ativar'} ${e.name}`}
          onChange={onToggle}
        />
      )}
    </li>
  );
}

export function StartupPage() {
  const [entries, setEntries] = useState<StartupEntry[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [elevated, setElevated] = useState<boolean | null>(null);
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const listSeq = useRef(0);
  // The entry whose switch had the focus when it was flipped: the re-read list
  // moves its row (enabled entries first), and the focus follows it there.
  const refocus = useRef<string | null>(null);
  const action = useRunAction();
  // What the last change could not record (it was made).
  const [unrecorded, setUnrecorded] = useState<string | null>(null);

  const reload = useCallback(async () => {
    const seq = ++listSeq.current;
    try {
      const list = await api.startupList();
      if (seq !== listSeq.current) return;
      setEntries(list);
      setListError(null);
    } catch (e) {
      if (seq === listSeq.current) setListError(errorText(e));
    }
  }, []);

  useEffect(() => {
    let alive = true;
    void reload();
    api.appStatus().then(
      (s) => {
        if (alive) setElevated(s.elevated === true);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [reload]);

  const toggle = (e: StartupEntry, on: boolean) => {
    const active = document.activeElement;
    if (active instanceof HTMLElement && active.closest<HTMLElement>('[data-entry-id]')?.dataset.entryId === e.id)
      refocus.current = e.id;
    setPending((p) => new Set(p).add(e.id));
    setUnrecorded(null);
    void action
      .run(`toggle:${e.id}`, async () => {
        // Made, also when the history could not record it: the switch shows the entry as it is.
        const op = await api.startupSet(e.id, on);
        setUnrecorded(op.unrecorded);
        invalidateCached('startup');
        await reload();
      })
      .finally(() =>
        setPending((p) => {
          const next = new Set(p);
          next.delete(e.id);
          return next;
        }),
      );
  };

  useEffect(() => {
    const id = refocus.current;
    if (id === null || pending.has(id)) return;
    refocus.current = null;
    const row = [...document.querySelectorAll<HTMLElement>('[data-entry-id]')].find((r) => r.dataset.entryId === id);
    const sw = row?.querySelector<HTMLElement>('[role="switch"]');
    if (sw && document.activeElement !== sw) sw.focus();
  }, [entries, pending]);

  const rows = entries ? sortStartup(entries) : null;
  const notElevated = elevated !== true;
  const showAdminLine = elevated === false && (entries ?? []).some((e) => e.requires_admin);

  return (
    <div>
      <PageHeader
        title="Inicialização"
        subtitle={entries ? startupSubtitle(entries) : undefined}
        info={INFO}
        actions={
          <Button variant="ghost" aria-label="Atualizar" title="Atualizar" onClick={() => void reload()}>
            <RefreshCw size={16} aria-hidden />
          </Button>
        }
      />
      <ErrorBanner error={action.error ?? listError} />
      <ErrorBanner error={unrecorded} tone="warn" />

      {showAdminLine && (
        <div className="mb-4 flex flex-wrap items-center gap-3 rounded-lg border border-line bg-surface px-3 py-2 text-sm">
          <Lock size={15} className="text-muted" aria-hidden />
          <span className="flex-1">Itens com cadeado afetam todos os usuários e exigem administrador.</span>
          <Button
            variant="ghost"
            busy={action.busy === 'elevate'}
            onClick={() => void action.run('elevate', () => api.relaunchElevated())}
          >
            Reabrir como administrador
          </Button>
        </div>
      )}

      <Card>
        {rows === null ? (
          <p className="py-2 text-sm text-muted">Lendo entradas…</p>
        ) : (
          <ul>
            {rows.map((e) => (
              <EntryRow
                key={e.id}
                e={e}
                locked={e.requires_admin && notElevated}
                pending={pending.has(e.id)}
                onToggle={(on) => toggle(e, on)}
              />
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
