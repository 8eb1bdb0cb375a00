import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { formatBytes, formatNumber, formatPercent, formatRate, formatUptime, NOT_AVAILABLE } from '../lib/format';
import { usePollResource } from '../lib/hooks';
import type { MetricSample, SystemInfo } from '../lib/wire';
import { useLiveSelector } from '../shell/LiveFeed';
import { TimeSeriesChart, type Series } from '../ui/charts';
import { Card, ErrorBanner, InfoRow, InfoTip, PageHeader, SegmentedChoice, TabPanel, useTabIds } from '../ui/kit';

export type MonitoringSection = 'main' | 'advanced' | 'hardware';
export type MonitoringInterval = 60 | 300 | 900 | 3600;

export function historyPeriodMs(interval: MonitoringInterval): number {
  return interval === 60 ? 2000 : 5000;
}

const intervals: Array<{ id: MonitoringInterval; label: string }> = [
  { id: 60, label: '1 min' },
  { id: 300, label: '5 min' },
  { id: 900, label: '15 min' },
  { id: 3600, label: '1 h' },
];

const sections: Array<{ id: MonitoringSection; label: string }> = [
  { id: 'main', label: 'Gráficos' },
  { id: 'advanced', label: 'Avançado' },
  { id: 'hardware', label: 'Hardware' },
];

const pct = (v: number) => `${Math.round(v)}%`;
const ghz = (v: number) => `${formatNumber(v / 1000)} GHz`;
const celsius = (v: number) => `${Math.round(v)} °C`;

type S = Series<MetricSample>;
const s = (key: string, label: string, color: string, get: S['get']): S => ({ key, label, color, get });

// Series are module constants so the charts see stable inputs.
const SERIES = {
  cpu: [s('cpu', 'Uso', 'var(--chart-1)', (m) => m.cpu)],
  ram: [s('ram', 'Em uso', 'var(--chart-3)', (m) => m.ram_used)],
  gpu: [s('gpu', 'GPU', 'var(--chart-2)', (m) => m.gpu)],
  vram: [s('vram', 'VRAM', 'var(--chart-2)', (m) => m.vram_used)],
  disk: [
    s('r', 'Leitura', 'var(--chart-1)', (m) => m.disk_read),
    s('w', 'Escrita', 'var(--chart-4)', (m) => m.disk_write),
  ],
  net: [
    s('rx', 'Recebido', 'var(--chart-1)', (m) => m.net_rx),
    s('tx', 'Enviado', 'var(--chart-4)', (m) => m.net_tx),
  ],
  mhz: [s('mhz', 'Frequência', 'var(--chart-3)', (m) => m.cpu_mhz)],
  lim: [s('lim', '% Performance Limit', 'var(--chart-4)', (m) => m.cpu_perf_limit)],
  commit: [
    s('ram', 'RAM em uso', 'var(--chart-3)', (m) => m.ram_used),
    s('commit', 'Commit', 'var(--chart-4)', (m) => m.commit),
  ],
  pages: [s('pg', 'Páginas/s', 'var(--chart-4)', (m) => m.pages_input)],
  temp: [s('t', 'Temperatura', 'var(--chart-4)', (m) => m.temp_c)],
  active: [s('da', 'Tempo ativo', 'var(--chart-1)', (m) => m.disk_active)],
};

function ChartCard({
  title,
  info,
  data,
  series,
  max,
  format,
}: {
  title: string;
  info?: string;
  data: MetricSample[];
  series: S[];
  max?: number;
  format: (v: number) => string;
}) {
  return (
    <Card title={title} actions={info ? <InfoTip>{info}</InfoTip> : undefined}>
      <TimeSeriesChart data={data} series={series} max={max} format={format} />
    </Card>
  );
}

export function windowsLine(info: SystemInfo): string {
  return `${info.os_name} ${info.os_display_version ?? ''} (build ${info.os_build ?? NOT_AVAILABLE})`;
}

function HardwareSection() {
  const info = useLiveSelector((f) => f.info);
  const status = useLiveSelector((f) => f.status);
  const usage = status?.self_usage;
  const pending = '…';
  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
      <Card title="Sistema">
        {!info ? (
          <p className="text-sm text-muted">Carregando…</p>
        ) : (
          <div>
            <InfoRow k="Processador" v={info.cpu_name} />
            <InfoRow
              k="Núcleos"
              v={`${info.physical_cores ?? NOT_AVAILABLE} físicos · ${info.logical_cores} lógicos`}
            />
            <InfoRow
              k="Frequência nominal"
              v={info.cpu_base_mhz ? `${formatNumber(info.cpu_base_mhz / 1000)} GHz` : NOT_AVAILABLE}
            />
            <InfoRow k="RAM instalada" v={formatBytes(info.ram_total)} />
            {info.gpus.length === 0 && <InfoRow k="GPU" v={NOT_AVAILABLE} />}
            {info.gpus.map((g, i) => (
              <InfoRow
                key={`gpu-${i}`}
                k={g.integrated ? 'GPU integrada' : 'GPU dedicada'}
                v={g.integrated ? g.name : `${g.name} · ${formatBytes(g.dedicated_vram)}`}
              />
            ))}
            {info.disks
              .filter((d) => !d.removable)
              .map((d, i) => (
                <InfoRow
                  key={`disk-${i}`}
                  k={`Disco ${d.mount}`}
                  v={`${formatBytes(d.free)} livres de ${formatBytes(d.total)} · ${d.kind ?? 'tipo não detectado'}`}
                />
              ))}
            <InfoRow k="Windows" v={windowsLine(info)} />
            <InfoRow k="Ligado há" v={formatUptime(info.uptime_s)} />
          </div>
        )}
      </Card>
      <Card
        title="Consumo do Ardentwave"
        actions={
          <InfoTip>
            Medido no processo principal. A interface (WebView2) roda em processos separados, marcados como “Ardentwave” em
            Processos.
          </InfoTip>
        }
      >
        <InfoRow k="CPU" v={usage ? formatPercent(usage.cpu, 2) : pending} />
        <InfoRow k="Memória" v={usage ? formatBytes(usage.mem) : pending} />
        <InfoRow k="Custo por amostra" v={usage ? `${formatNumber(usage.sample_cost_ms)} ms` : pending} />
        <InfoRow k="Intervalo de amostragem" v={usage ? `${usage.interval_ms} ms` : pending} />
      </Card>
    </div>
  );
}

export function MonitoringPage() {
  const info = useLiveSelector((f) => f.info);
  const [section, setSection] = useState<MonitoringSection>('main');
  const [interval, setIntervalSecs] = useState<MonitoringInterval>(300);
  const sectionTabs = useTabIds<MonitoringSection>();
  // The interval changes the charts of the section shown.
  const intervalTabs = useTabIds<MonitoringInterval>({ panel: sectionTabs.panel(section) });

  const history = usePollResource<MetricSample[]>(
    () => (section === 'hardware' ? Promise.resolve([]) : api.history(interval)),
    historyPeriodMs(interval),
  );

  // A new section or interval reloads at once (the first load is the poll's own).
  const shown = useRef({ section, interval });
  const { reload } = history;
  useEffect(() => {
    if (shown.current.section === section && shown.current.interval === interval) return;
    shown.current = { section, interval };
    reload();
  }, [section, interval, reload]);

  const data = history.data ?? EMPTY;
  const ramTotal = info?.ram_total || undefined;

  return (
    <div>
      <PageHeader
        title="Monitoramento"
        info="Histórico em memória de até 1 hora (1 amostra/s). Intervalos longos são reduzidos a 300 pontos por média, preservando a tendência."
        actions={
          section !== 'hardware' ? (
            <SegmentedChoice
              label="Intervalo"
              value={interval}
              onChange={setIntervalSecs}
              options={intervals}
              ids={intervalTabs}
            />
          ) : undefined
        }
      />
      <div className="mb-4">
        <SegmentedChoice label="Seção" value={section} onChange={setSection} options={sections} ids={sectionTabs} />
      </div>
      <ErrorBanner error={history.error} />

      <TabPanel ids={sectionTabs} tab={section}>
      {section === 'main' && (
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          <ChartCard title="CPU" data={data} series={SERIES.cpu} max={100} format={pct} />
          <ChartCard title="Memória" data={data} series={SERIES.ram} max={ramTotal} format={formatBytes} />
          <ChartCard title="GPU" data={data} series={SERIES.gpu} max={100} format={pct} />
          <ChartCard
            title="VRAM"
            info="Em GPUs integradas, inclui a memória compartilhada usada pela GPU."
            data={data}
            series={SERIES.vram}
            format={formatBytes}
          />
          <ChartCard title="Disco" data={data} series={SERIES.disk} format={formatRate} />
          <ChartCard title="Rede" data={data} series={SERIES.net} format={formatRate} />
        </div>
      )}

      {section === 'advanced' && (
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          <ChartCard title="Frequência efetiva da CPU" data={data} series={SERIES.mhz} format={ghz} />
          <ChartCard
            title="Limite de desempenho"
            info="100% = sem limitação. Valores menores indicam limitação por temperatura, energia ou firmware."
            data={data}
            series={SERIES.lim}
            max={100}
            format={pct}
          />
          <ChartCard
            title="Commit e paginação"
            info="Commit acima da RAM instalada indica uso do arquivo de paginação. Páginas lidas do disco por segundo mostram paginação real."
            data={data}
            series={SERIES.commit}
            format={formatBytes}
          />
          <ChartCard title="Páginas lidas do disco/s" data={data} series={SERIES.pages} format={formatNumber} />
          <ChartCard
            title="Temperatura"
            info={info?.temp_source ?? 'O Windows não expõe sensores de temperatura neste computador.'}
            data={data}
            series={SERIES.temp}
            format={celsius}
          />
          <ChartCard title="Atividade do disco" data={data} series={SERIES.active} max={100} format={pct} />
        </div>
      )}

      {section === 'hardware' && <HardwareSection />}
      </TabPanel>
    </div>
  );
}

const EMPTY: MetricSample[] = [];
