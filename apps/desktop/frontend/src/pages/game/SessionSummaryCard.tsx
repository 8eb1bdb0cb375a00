import { Button, Card, InfoRow } from '../../ui/kit';
import { formatBytes, formatNumber, formatPercent, formatUptime, NOT_AVAILABLE } from '../../lib/format';
import type { BoostSession } from '../../lib/wire';
import { Columns, fpsPair, ModeBadge, ms, NO_STATS, rounded } from './parts';

export function SessionSummaryCard({ s, onHistory }: { s: BoostSession; onHistory: () => void }) {
  const st = s.stats ?? NO_STATS;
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
