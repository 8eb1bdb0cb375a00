import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, GitCompareArrows } from 'lucide-react';
import { api } from '../../lib/api';
import {
  comparableGames,
  compareSessions,
  resolvePair,
  sessionOptionLabel,
  sessionsFromRuns,
  type PairChoice,
  type Verdict,
} from '../../lib/game';
import type { RunRecord } from '../../lib/wire';
import { Card, cx, EmptyState } from '../../ui/kit';

const COMPARE_EMPTY =
  'Jogue duas sessões do mesmo jogo para comparar. Dica: uma “Só medir (referência)” e depois uma com Boost, no mesmo cenário.';
const COMPARE_NOTE =
  'Verde = melhor, vermelho = pior; diferenças abaixo de 2% são ruído de medição. Uso de CPU/GPU não tem lado “melhor”: mais uso de GPU com mais FPS é bom, sem mais FPS não é. Só compare sessões do mesmo cenário, resolução e preset gráfico.';

const verdictClass: Record<Verdict, string> = { better: 'text-ok', worse: 'text-danger', same: 'text-muted' };
// The verdict in words as well, for whoever does not tell the colours apart.
const verdictMark: Record<Verdict, string> = { better: '(melhor)', worse: '(pior)', same: '(ruído)' };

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
        if (n === seq.current) setRuns(Array.isArray(r) ? r : []);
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
                        {r.verdict && <small className="ml-1 text-[11px]">{verdictMark[r.verdict]}</small>}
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
