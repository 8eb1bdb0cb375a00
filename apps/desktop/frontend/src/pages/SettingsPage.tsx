import { useCallback, useEffect, useState } from 'react';
import { Plus, Shield, Trash2 } from 'lucide-react';
import { api } from '../lib/api';
import { normaliseRuleExe } from '../lib/business';
import type { AutomationChange, AutomationConfig, WorkProfile } from '../lib/wire';
import { formatBytes, formatDateTime, formatNumber, formatPercent } from '../lib/format';
import { useStoredDocument } from '../lib/actions';
import { errorText, unreadableDocument } from '../lib/errors';
import { usePollResource, useRunAction } from '../lib/hooks';
import { LANGUAGES, oneOf, type AppStatus, type Lists } from '../lib/wire';
import type { PageProps } from '../shell/pageProps';
import { StoredDocumentBanner } from '../shell/StoredDocumentBanner';
import { Badge, Button, Card, ErrorBanner, InfoRow, PageHeader, Switch } from '../ui/kit';

type AutomationSwitch = 'daily_diagnostic' | 'weekly_cleanup' | 'weekly_startup_check' | 'auto_boost';

const AUTOMATION_LINES: {
  title: string;
  description: string;
  field: AutomationSwitch;
  last: 'last_diagnostic' | 'last_cleanup' | 'last_startup_check' | null;
}[] = [
  {
    title: 'Diagnóstico diário',
    description: 'Avalia o computador uma vez por dia e avisa se houver pontos de atenção.',
    field: 'daily_diagnostic',
    last: 'last_diagnostic',
  },
  {
    title: 'Limpeza segura semanal',
    description:
      'Somente temporários do usuário com mais de 1 dia e logs antigos do Ardentwave (e temporários do Windows, se elevado).',
    field: 'weekly_cleanup',
    last: 'last_cleanup',
  },
  {
    title: 'Verificação semanal da inicialização',
    description: 'Avisa quando novos aplicativos passam a iniciar com o Windows.',
    field: 'weekly_startup_check',
    last: 'last_startup_check',
  },
  {
    title: 'Game Booster automático',
    description:
      'Ao detectar um jogo cadastrado em execução, aplica energia e prioridade do perfil do jogo e restaura ao fechar. Não fecha aplicativos.',
    field: 'auto_boost',
    last: null,
  },
];

const LIST_HEADINGS: { list: keyof Lists; title: string }[] = [
  { list: 'protected', title: 'Proteção (nunca fechar)' },
  { list: 'optimize', title: 'Otimização (oferecer fechamento)' },
];

const loadStatus = () => api.appStatus();

// What the program runs as, beside the badge that says the same; before the
// status arrives the badge reads "Permissões normais", and so does this.
export function permissionsText(elevated: boolean): string {
  return elevated
    ? 'O Ardentwave roda como administrador: pode medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.'
    : 'O Ardentwave roda sem privilégios. Só é preciso elevar para medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.';
}

// What the core itself uses when nothing is stored; shown (with the read's
// error) when the stored settings cannot be read.
export const DEFAULT_AUTOMATION: AutomationConfig = {
  daily_diagnostic: false,
  weekly_cleanup: false,
  weekly_startup_check: false,
  auto_boost: false,
  app_profiles: [],
  last_diagnostic: 0,
  last_cleanup: 0,
  last_startup_check: 0,
  known_startup: [],
};

// Beside controls that show the defaults in place of a stored document that
// cannot be read, and beside a change refused for that reason.
export const AUTOMATION_DEFAULTS_SHOWN =
  'As escolhas abaixo são as padrão (tudo desligado, sem regras), não as configurações de automação salvas.';
export const AUTOMATION_REFUSED =
  'Nada foi salvo: as configurações de automação gravadas não puderam ser lidas. Restaure o padrão primeiro, no aviso acima.';
export const PROFILES_UNREAD =
  'Os perfis de trabalho não puderam ser lidos: nenhuma regra pode ser adicionada até que sejam restaurados.';
export const UI_DEFAULTS_SHOWN = 'O tema e o idioma abaixo são os padrão, não os salvos.';
export const UI_REFUSED =
  'Nada foi salvo: as configurações de tema e idioma gravadas não puderam ser lidas. Restaure o padrão primeiro, no aviso acima.';

export function SettingsPage({
  settings,
  setSettings,
  settingsError = null,
  settingsSaveError = null,
  reloadSettings,
}: Pick<PageProps, 'settings' | 'setSettings' | 'settingsError' | 'settingsSaveError' | 'reloadSettings'>) {
  const status = usePollResource<AppStatus>(loadStatus, 3000);
  const automation = useStoredDocument(api.automationGet, api.automationChange, DEFAULT_AUTOMATION);
  const [lists, setLists] = useState<Lists | null>(null);
  const [listsError, setListsError] = useState<string | null>(null);
  const [profiles, setProfiles] = useState<WorkProfile[] | null>(null);
  const [profilesError, setProfilesError] = useState<string | null>(null);
  const [ruleExe, setRuleExe] = useState('');
  const [ruleProfile, setRuleProfile] = useState('meetings');
  const action = useRunAction();

  // Lists that cannot be read are not empty lists: their error is shown.
  const loadLists = useCallback(
    () =>
      api.listsGet().then(
        (l) => {
          setLists(l);
          setListsError(null);
        },
        (e: unknown) => setListsError(errorText(e)),
      ),
    [],
  );

  useEffect(() => {
    let alive = true;
    api.listsGet().then(
      (l) => {
        if (!alive) return;
        setLists(l);
        setListsError(null);
      },
      (e: unknown) => alive && setListsError(errorText(e)),
    );
    // Without the profiles a rule shows its raw profile id, and no rule is
    // added: the list says why.
    api.workProfiles().then(
      (p) => {
        if (!alive) return;
        setProfiles(p);
        setProfilesError(null);
      },
      (e: unknown) => alive && setProfilesError(errorText(e)),
    );
    // The stored theme and language read again: a refusal on the card whose
    // cause is gone goes with it.
    reloadSettings?.();
    return () => {
      alive = false;
    };
  }, [reloadSettings]);

  const loadProfiles = useCallback(
    () =>
      api.workProfiles().then(
        (p) => {
          setProfiles(p);
          setProfilesError(null);
        },
        (e: unknown) => setProfilesError(errorText(e)),
      ),
    [],
  );

  const config = automation.doc;
  const sendConfig = (key: string, change: AutomationChange) => automation.change(key, change);
  // A change refused because the stored settings cannot be read is told
  // beside the switches, where their warning offers the way back.
  const automationRefused = unreadableDocument(automation.error) === 'automation';
  // A rule refused is told beside the rules, where it was typed.
  const ruleRefused = automation.errorKey?.startsWith('rule:') === true && !automationRefused;
  const uiRefused = unreadableDocument(settingsSaveError) === 'ui';

  // What was typed stays until the rule is stored, so a refusal can be mended.
  const addRule = async () => {
    const typed = ruleExe;
    const exe = normaliseRuleExe(typed);
    if (!exe) return;
    if (await sendConfig('rule:add', { add_rule: { exe, profile_id: ruleProfile } }))
      setRuleExe((now) => (now === typed ? '' : now));
  };
  const profileKnown = profiles?.some((p) => p.id === ruleProfile) === true;

  const st = status.data;
  const profileName = (id: string) => profiles?.find((p) => p.id === id)?.name ?? id;
  const input = 'rounded-lg border border-line bg-surface-2 px-2 py-1.5 text-sm text-fg';

  return (
    <div>
      <PageHeader title="Configurações" />
      <StoredDocumentBanner
        error={action.error ?? (automationRefused || ruleRefused ? null : automation.error)}
        onReset={() => {
          action.setError(null);
          automation.reload();
          void loadLists();
        }}
      />
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <Card title="Aparência e idioma">
          <StoredDocumentBanner tone="warn" error={settingsError} onReset={reloadSettings} />
          {settingsError && <p className="-mt-2 mb-3 text-sm text-warn">{UI_DEFAULTS_SHOWN}</p>}
          {uiRefused ? (
            <p role="alert" className="mb-3 text-sm text-danger">
              {UI_REFUSED}
            </p>
          ) : (
            <ErrorBanner error={settingsSaveError} />
          )}
          <div className="flex items-center justify-between gap-3 py-1.5 text-sm">
            <span>Tema claro</span>
            <Switch
              checked={settings.theme === 'light'}
              label="Tema claro"
              onChange={(on) => setSettings({ theme: on ? 'light' : 'dark' })}
            />
          </div>
          <div className="flex items-center justify-between gap-3 py-1.5 text-sm">
            <span>Idioma</span>
            <select
              aria-label="Idioma"
              className={input}
              value={settings.language}
              onChange={(e) => {
                const language = oneOf(LANGUAGES, e.target.value);
                if (language) setSettings({ language });
              }}
            >
              <option value="pt-BR">Português (Brasil)</option>
              <option value="en">English (navegação)</option>
            </select>
          </div>
        </Card>

        <Card title="Permissões" icon={<Shield size={14} aria-hidden />}>
          <div className="flex flex-wrap items-center gap-2 text-sm">
            {st?.elevated ? <Badge tone="warn">Administrador</Badge> : <Badge tone="ok">Permissões normais</Badge>}
            <span className="text-muted">{permissionsText(st?.elevated === true)}</span>
          </div>
          {st && !st.elevated && (
            <Button
              className="mt-3"
              busy={action.busy === 'elevate'}
              onClick={() => void action.run('elevate', () => api.relaunchElevated())}
            >
              Reabrir como administrador
            </Button>
          )}
        </Card>

        <Card title="Agendamentos e automação" className="lg:col-span-2">
          <p className="mb-2 text-sm text-muted">
            Executam enquanto o Ardentwave estiver aberto ou na bandeja do sistema. Nenhuma automação fecha aplicativos
            de terceiros.
          </p>
          <StoredDocumentBanner tone="warn" error={automation.readError} onReset={automation.reload} />
          {automation.readError && <p className="-mt-2 mb-3 text-sm text-warn">{AUTOMATION_DEFAULTS_SHOWN}</p>}
          {automationRefused && (
            <p role="alert" className="mb-3 text-sm text-danger">
              {AUTOMATION_REFUSED}
            </p>
          )}
          {config && (
            <>
              <ul>
                {AUTOMATION_LINES.map((l) => {
                  const last = l.last ? config[l.last] : 0;
                  return (
                    <li key={l.field} className="flex items-center justify-between gap-4 border-b border-line py-2.5">
                      <div className="min-w-0">
                        <div className="text-sm font-medium">{l.title}</div>
                        <div className="text-xs text-muted">
                          {l.description}
                          {last > 0 && ` Última execução: ${formatDateTime(last)}.`}
                        </div>
                      </div>
                      <Switch
                        checked={config[l.field] === true}
                        label={l.title}
                        busy={automation.pending(`switch:${l.field}`)}
                        onChange={(on) => sendConfig(`switch:${l.field}`, { [l.field]: on })}
                      />
                    </li>
                  );
                })}
              </ul>
              <div className="mt-4">
                <div className="text-sm font-medium">Perfil de trabalho ao abrir um aplicativo</div>
                <div className="text-xs text-muted">Aplica somente o plano de energia do perfil.</div>
                <ul className="mt-2">
                  {config.app_profiles.map((r, i) => (
                    <li key={`${r.exe}-${i}`} className="flex items-center gap-2 py-1 text-sm">
                      <span className="font-mono">{r.exe}</span>
                      <span className="text-muted"> → </span>
                      <span>{profileName(r.profile_id)}</span>
                      <Button
                        variant="ghost"
                        className="px-1.5 py-0.5"
                        aria-label="Remover regra"
                        title="Remover regra"
                        onClick={() => sendConfig('rule:remove', { remove_rule: r })}
                      >
                        <Trash2 size={14} aria-hidden />
                      </Button>
                    </li>
                  ))}
                </ul>
                <div className="mt-2 flex flex-wrap items-center gap-2">
                  <input
                    aria-label="Executável"
                    placeholder="ms-teams.exe"
                    className={`${input} font-mono`}
                    value={ruleExe}
                    onChange={(e) => setRuleExe(e.target.value)}
                  />
                  <select
                    aria-label="Perfil"
                    className={input}
                    value={ruleProfile}
                    onChange={(e) => setRuleProfile(e.target.value)}
                  >
                    {(profiles ?? []).map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.name}
                      </option>
                    ))}
                  </select>
                  <Button
                    disabled={ruleExe.trim() === '' || !profileKnown}
                    busy={automation.pending('rule:add')}
                    onClick={() => void addRule()}
                  >
                    <Plus size={15} aria-hidden />
                    Adicionar
                  </Button>
                </div>
                {profilesError && (
                  <div className="mt-2">
                    <p className="mb-2 text-sm text-warn">{PROFILES_UNREAD}</p>
                    <StoredDocumentBanner tone="warn" error={profilesError} onReset={() => void loadProfiles()} />
                  </div>
                )}
                {ruleRefused && (
                  <p role="alert" className="mt-2 text-sm text-danger">
                    {automation.error}
                  </p>
                )}
              </div>
            </>
          )}
        </Card>

        <Card title="Listas de processos">
          <StoredDocumentBanner error={listsError} onReset={() => void loadLists()} />
          {!listsError && LIST_HEADINGS.map(({ list, title }) => {
            const names = lists?.[list] ?? [];
            return (
              <div key={list} className="mb-3 last:mb-0">
                <div className="mb-1.5 text-sm font-medium">{title}</div>
                {names.length === 0 ? (
                  <p className="text-xs text-muted">Vazia. Adicione pela tela Processos.</p>
                ) : (
                  <div className="flex flex-wrap gap-1.5">
                    {names.map((n) => (
                      <span key={n} className="inline-flex items-center gap-1 rounded-full bg-surface-2 px-2 py-0.5 font-mono text-xs">
                        {n}
                        <button
                          type="button"
                          aria-label={`Remover ${n}`}
                          className="text-muted hover:text-danger"
                          onClick={() =>
                            void action.run(`list:${list}:${n}`, async () => setLists(await api.listSet(n, list, false)))
                          }
                        >
                          ×
                        </button>
                      </span>
                    ))}
                  </div>
                )}
              </div>
            );
          })}
        </Card>

        <Card title="Diagnóstico para suporte">
          {st && (
            <>
              <InfoRow k="Versão" v={st.version} />
              <InfoRow k="CPU do Ardentwave" v={formatPercent(st.self_usage.cpu, 2)} />
              <InfoRow k="Memória do Ardentwave" v={formatBytes(st.self_usage.mem)} />
              <InfoRow k="Custo por amostra" v={`${formatNumber(st.self_usage.sample_cost_ms)} ms`} />
              <InfoRow k="Dados" v={<span className="font-mono text-xs break-all">{st.data_dir}</span>} />
              <InfoRow k="Logs" v={<span className="font-mono text-xs break-all">{st.logs_dir}</span>} />
              <InfoRow k="Relatórios" v={<span className="font-mono text-xs break-all">{st.reports_dir}</span>} />
            </>
          )}
          <p className="mt-2 text-xs text-muted">
            Tudo é armazenado localmente. O Ardentwave não envia inventário de processos nem dados do computador para
            servidores.
          </p>
        </Card>
      </div>
    </div>
  );
}
