import { AlertTriangle, Square } from 'lucide-react';
import { formatBytes, formatNumber, formatPercent, formatUptime, NOT_AVAILABLE } from '../../lib/format';
import type { BoostSession } from '../../lib/wire';
import { Button, Card, InfoRow } from '../../ui/kit';
import { Columns, fpsPair, joinOrNone, ModeBadge, ms, NO_STATS } from './parts';

const LIVE_NOTE =
  'O monitoramento do Ardentwave reduz a frequência de amostragem durante a sessão. Ao fechar o jogo, tudo é restaurado automaticamente.';

// `now` is the moment of the last status answer: the duration moves at each
// poll, also when the session's record itself has not changed.
export function ActiveSessionCard({
  s,
  onStop,
  busy,
  now,
}: {
  s: BoostSession;
  onStop: () => void;
  busy: boolean;
  now: number;
}) {
  const st = s.stats ?? NO_STATS;
  const seconds = Math.floor((now - s.started_at) / 1000);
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
