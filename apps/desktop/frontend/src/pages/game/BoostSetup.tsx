import { useState, type ReactNode } from 'react';
import { Gamepad2, ListChecks, MonitorCog, Play, Rocket, Save } from 'lucide-react';
import { api } from '../../lib/api';
import { formatBytes } from '../../lib/format';
import {
  appChoiceOf,
  choiceFor,
  initialChoices,
  profileToSave,
  startOptions,
  type AppChoice,
  type SessionType,
} from '../../lib/game';
import { errorText, unreadableDocument } from '../../lib/errors';
import { useRunAction } from '../../lib/hooks';
import type { BoostPreview, GraphicsSetting, PreflightCheck } from '../../lib/wire';
import { StoredDocumentBanner } from '../../shell/StoredDocumentBanner';
import { Button, Card, cx, EmptyState, ErrorBanner, SegmentedChoice, StickyFooter, Switch, TabPanel, useTabIds } from '../../ui/kit';
import { PreflightChecks } from './PreflightChecks';

const choiceOptions: Array<{ id: AppChoice; label: string }> = [
  { id: 'keep', label: 'Manter' },
  { id: 'reduce', label: 'Reduzir' },
  { id: 'close', label: 'Fechar' },
];

function SettingRow({ title, note, children }: { title: string; note: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-start justify-between gap-3 py-2">
      <div className="min-w-0">
        <div className="text-sm font-medium">{title}</div>
        <div className="mt-0.5 text-xs text-muted">{note}</div>
      </div>
      <div className="pt-0.5">{children}</div>
    </div>
  );
}

export function BoostSetup({
  p,
  onReload,
  onCancel,
  onStarted,
}: {
  p: BoostPreview;
  onReload: () => Promise<void>;
  onCancel: () => void;
  onStarted: () => void;
}) {
  const [choices, setChoices] = useState(() => initialChoices(p.eligible, p.profile));
  const [type, setType] = useState<SessionType>('boost');
  const typeTabs = useTabIds<SessionType>();
  const [power, setPower] = useState(() => p.profile.power_boost && p.power.available);
  const [priority, setPriority] = useState(() => p.profile.priority_boost);
  const [launch, setLaunch] = useState(() => p.launchable);
  const [saved, setSaved] = useState(false);
  // The last save was refused because the stored profiles cannot be read.
  const [saveRefused, setSaveRefused] = useState(false);
  // What the last graphics change could not record (it was made).
  const [unrecorded, setUnrecorded] = useState<string | null>(null);
  const action = useRunAction();
  const baseline = type === 'baseline';
  const game = p.game;
  const gfx = p.graphics;

  const setGraphics = async (setting: GraphicsSetting, on: boolean) => {
    setUnrecorded(null);
    try {
      setUnrecorded((await api.gameGraphicsSet(game.id, setting, on)).unrecorded);
    } finally {
      // The switches show the settings as they are, whatever the answer.
      await onReload();
    }
  };

  const setChoice = (name: string, c: AppChoice) =>
    setChoices((prev) => new Map(prev).set(name.toLowerCase(), c));

  const fix = (c: PreflightCheck) => {
    const f = c.fix ?? '';
    if (f === 'elevate') void action.run(c.id, () => api.relaunchElevated());
    else if (f === 'gpu')
      void action.run(c.id, () => setGraphics('gpu', true));
    else if (f.startsWith('settings:')) void action.run(c.id, () => api.openSettingsPage(f.slice(9)));
  };

  const graphics = (setting: GraphicsSetting, on: boolean) =>
    void action.run(`gfx:${setting}`, () => setGraphics(setting, on));

  const save = () => {
    setSaveRefused(false);
    void action
      .run('save', () =>
        api.gameProfileSave(game.id, profileToSave(p.eligible, choices, power, priority)).catch((e: unknown) => {
          if (unreadableDocument(errorText(e)) === 'game_profiles') setSaveRefused(true);
          throw e;
        }),
      )
      .then((r) => {
        if (r !== undefined) setSaved(true);
      });
  };

  // After the way back the profiles read again: the refusal no longer holds.
  const reloadAfterReset = () => {
    setSaveRefused(false);
    void action.run('reload', onReload);
  };

  const start = () =>
    void action
      .run('start', async () => {
        await api.boostStart(startOptions(game.id, p.eligible, choices, type, { power, priority, launch }));
        return true;
      })
      .then((ok) => {
        if (ok) onStarted();
      });

  const noExe = 'Inicie uma sessão com o jogo para identificar o executável.';
  const hasExes = gfx.exes.length > 0;

  return (
    <div>
      {/* A reset reads the preview again, which clears the old error. */}
      <StoredDocumentBanner error={action.error === p.profile_error ? null : action.error} onReset={reloadAfterReset} />
      {/* The stored profiles cannot be read: the choices below are the
          defaults, not the game's saved profile, and a start uses them. */}
      <StoredDocumentBanner tone="warn" error={p.profile_error} onReset={reloadAfterReset} />
      <ErrorBanner error={unrecorded} tone="warn" />
      {p.profile_error && (
        <p className="-mt-2 mb-4 text-sm text-warn">
          As escolhas abaixo são as padrão, não as do perfil salvo do jogo.
        </p>
      )}
      <div className="mb-4 flex flex-wrap items-center gap-3">
        <SegmentedChoice
          label="Tipo de sessão"
          value={type}
          onChange={setType}
          ids={typeTabs}
          options={[
            { id: 'boost', label: 'Boost' },
            { id: 'baseline', label: 'Só medir (referência)' },
          ]}
        />
        <span className="text-sm text-muted">
          {baseline
            ? 'Nada é alterado: a sessão só mede, para servir de “antes” na comparação.'
            : 'Para medir o ganho: jogue antes uma sessão “Só medir” no mesmo cenário e com as mesmas configurações gráficas.'}
        </span>
      </div>
      <TabPanel ids={typeTabs} tab={type} className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <div className="flex flex-col gap-4 lg:col-span-2">
          <Card title="Verificação antes de jogar" icon={<ListChecks size={15} aria-hidden />}>
            <PreflightChecks checks={p.checks} onFix={fix} busy={action.busy} />
          </Card>
          <Card title={`Aplicativos abertos · ${p.eligible.length} elegíveis`} icon={<Gamepad2 size={15} aria-hidden />}>
            <p className="mb-3 text-xs text-muted">
              Somente aplicativos de usuário aparecem aqui. <b>Reduzir</b> mantém o app aberto com prioridade abaixo do
              normal e modo de eficiência (EcoQoS), restaurados ao fim. <b>Fechar</b> pede o fechamento gracioso; se o
              app pedir para salvar, continua aberto.
            </p>
            {p.eligible.length === 0 ? (
              <EmptyState>Nenhum aplicativo elegível em execução.</EmptyState>
            ) : (
              // The player picks by these names (steam.exe and steamwebhelper.exe
              // differ only at the end), so a name is never shortened: it has a
              // line of its own with the figures beneath, and a second column
              // appears only where both are wide enough for that.
              <ul
                aria-label="Aplicativos elegíveis"
                className={cx(
                  'grid max-h-96 grid-cols-[repeat(auto-fill,minmax(18rem,1fr))] gap-x-6 overflow-y-auto',
                  baseline && 'opacity-50',
                )}
              >
                {p.eligible.map((row) => (
                  <li
                    key={`${row.pid}:${row.start_time}`}
                    className="flex items-center justify-between gap-2 border-b border-line py-1.5"
                    title={row.exe ?? row.name}
                  >
                    <span className="min-w-0 flex-1">
                      <span data-app-name className="block text-sm [overflow-wrap:anywhere]">
                        {row.name}
                      </span>
                      <span className="block text-xs text-muted">
                        {formatBytes(row.mem)} · {row.has_window ? 'janela' : 'segundo plano'}
                      </span>
                    </span>
                    <select
                      aria-label={`Ação para ${row.name}`}
                      value={choiceFor(choices, row.name)}
                      disabled={baseline}
                      onChange={(e) => setChoice(row.name, appChoiceOf(e.target.value))}
                      className="shrink-0 rounded-md border border-line bg-surface-2 px-2 py-1 text-sm disabled:cursor-not-allowed"
                    >
                      {choiceOptions.map((o) => (
                        <option key={o.id} value={o.id}>
                          {o.label}
                        </option>
                      ))}
                    </select>
                  </li>
                ))}
              </ul>
            )}
          </Card>
        </div>
        <div className="flex flex-col gap-4">
          <Card title={game.name} icon={<Rocket size={15} aria-hidden />}>
            <div className={cx(baseline && 'opacity-50')}>
              <SettingRow
                title={p.power.kind === 'overlay' ? 'Modo de energia: Melhor desempenho' : 'Plano de alto desempenho'}
                note={
                  p.power.available ? (
                    `${p.power.current ?? 'Atual'} → ${p.power.target_name ?? ''}. Restaurado ao fim.`
                  ) : (
                    <>
                      {p.power.reason}{' '}
                      <button
                        type="button"
                        className="text-accent underline-offset-2 hover:underline"
                        onClick={() => void action.run('power-settings', () => api.openPowerSettings())}
                      >
                        Abrir configurações de energia do Windows
                      </button>
                    </>
                  )
                }
              >
                <Switch
                  label="Energia de alto desempenho"
                  checked={power && !baseline}
                  disabled={!p.power.available || baseline}
                  onChange={setPower}
                />
              </SettingRow>
              <SettingRow
                title="Prioridade do jogo"
                note="“Acima do normal” e sem limitação de energia em todos os processos do jogo, inclusive os que abrem depois do launcher. Nunca usa “Alta” nem “Tempo real”."
              >
                <Switch label="Prioridade do jogo" checked={priority && !baseline} disabled={baseline} onChange={setPriority} />
              </SettingRow>
            </div>
            <SettingRow
              title="Iniciar o jogo"
              note={
                p.launchable ? 'Pelo launcher oficial ou executável conhecido.' : 'Abra pelo launcher do jogo; a sessão espera ele abrir.'
              }
            >
              <Switch label="Iniciar o jogo" checked={launch} disabled={!p.launchable} onChange={setLaunch} />
            </SettingRow>
          </Card>
          <Card title="Configurações gráficas do jogo" icon={<MonitorCog size={15} aria-hidden />}>
            <p className="mb-1 text-xs text-muted">
              Permanentes (como em Configurações &gt; Tela &gt; Gráficos do Windows), registradas no Histórico e reversíveis.
            </p>
            <SettingRow
              title="GPU de alto desempenho"
              note={
                gfx.hybrid
                  ? hasExes
                    ? `Roda o jogo na ${gfx.dedicated_name ?? 'GPU dedicada'}.`
                    : noExe
                  : 'Este computador tem um único adaptador gráfico.'
              }
            >
              <Switch
                label="GPU de alto desempenho"
                checked={gfx.gpu_high}
                disabled={!gfx.hybrid || !hasExes || action.busy === 'gfx:gpu'}
                onChange={(on) => graphics('gpu', on)}
              />
            </SettingRow>
            <SettingRow
              title="Otimizações para jogos em janela"
              note={
                gfx.windowed_supported
                  ? hasExes
                    ? 'Menor latência e suporte a VRR/Auto HDR em jogos DirectX 10/11 em janela ou tela cheia sem borda.'
                    : noExe
                  : 'Requer Windows 11.'
              }
            >
              <Switch
                label="Otimizações para jogos em janela"
                checked={gfx.windowed_on}
                disabled={!gfx.windowed_supported || !hasExes || action.busy === 'gfx:windowed'}
                onChange={(on) => graphics('windowed', on)}
              />
            </SettingRow>
            {hasExes && (
              <ul aria-label="Executáveis do jogo" className="selectable mt-1 font-mono text-[11px] break-all text-muted">
                {gfx.exes.map((e) => (
                  <li key={e}>{e}</li>
                ))}
              </ul>
            )}
          </Card>
        </div>
      </TabPanel>
      {/* The list above can be long: the actions stay in view at the window's
          bottom edge, in their order. */}
      <StickyFooter>
        <Button variant="ghost" onClick={onCancel}>
          Voltar
        </Button>
        {saveRefused && (
          <span role="alert" className="mr-1 text-sm text-danger">
            Nada foi salvo: os perfis de jogo gravados não puderam ser lidos. Restaure o padrão primeiro, no aviso acima.
          </span>
        )}
        <Button disabled={baseline} busy={action.busy === 'save'} onClick={save}>
          <Save size={15} aria-hidden />
          {saved ? 'Perfil salvo' : 'Salvar perfil do jogo'}
        </Button>
        <Button variant="primary" busy={action.busy === 'start'} onClick={start}>
          <Play size={15} aria-hidden />
          {baseline ? 'Iniciar medição' : 'Iniciar Boost'}
        </Button>
      </StickyFooter>
    </div>
  );
}
