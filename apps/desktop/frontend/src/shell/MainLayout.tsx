import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ComponentType,
} from 'react';
import { Search, ShieldCheck, Unplug } from 'lucide-react';
import { api, listenNotify } from '../lib/api';
import { errorText } from '../lib/errors';
import { connectionLost, listen, onConnectionChange, reopenedElevated } from '../lib/bridge';
import { isPageId, navLabel, type PageId } from '../lib/labels';
import type { NavigatePayload, Settings, SettingsChange } from '../lib/wire';
import { cx } from '../ui/kit';
import { DashboardPage } from '../pages/DashboardPage';
import { CommandPalette, paletteItems } from './CommandPalette';
import { ElevationStatus } from './ElevationStatus';
import { LiveFeedProvider } from './LiveFeed';
import { appLogo, navGroups, pageIcons } from './nav';
import type { PageProps } from './pageProps';
import { TOAST_LIFETIME_MS, Toasts, type Toast } from './Toasts';

type OtherPages = typeof import('./otherPages');

// The dashboard, shown at start, comes with the page's script; the other pages
// come in one file that is fetched once the dashboard has painted, so the
// first paint waits for no page the user has not asked for, and a page opened
// later is usually there already.
let otherPages: OtherPages | null = null;
let otherPagesLoading: Promise<OtherPages> | null = null;

export function preloadOtherPages(): Promise<OtherPages> {
  otherPagesLoading ??= import('./otherPages').then(
    (m) => (otherPages = m),
    (e: unknown) => {
      // A failed fetch is tried again by the next page opened.
      otherPagesLoading = null;
      throw e;
    },
  );
  return otherPagesLoading;
}

// Once the file is there a page renders at once; before, it shows the page's
// frame until the file arrives.
function lazyPage(name: keyof OtherPages): ComponentType<PageProps> {
  const Lazy = lazy(() => preloadOtherPages().then((m) => ({ default: m[name] as ComponentType<PageProps> })));
  function Page(props: PageProps) {
    const Loaded = otherPages?.[name] as ComponentType<PageProps> | undefined;
    return Loaded ? <Loaded {...props} /> : <Lazy {...props} />;
  }
  Page.displayName = name;
  return Page;
}

// What a page looks like while its script is on the way: its place on the
// page, marked busy, so the page area is never blank.
export function PageFrame() {
  return (
    <div aria-busy="true" data-page-frame className="animate-pulse">
      <div className="mb-2 h-7 w-56 rounded-lg bg-surface-2" />
      <div className="mb-6 h-4 w-96 max-w-full rounded bg-surface-2" />
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <div className="h-40 rounded-xl border border-line bg-surface" />
        <div className="h-40 rounded-xl border border-line bg-surface" />
      </div>
    </div>
  );
}

// After the first paint, when the page has nothing more urgent to do.
function afterFirstPaint(run: () => void): () => void {
  let idle: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const painted = () => {
    timer = setTimeout(() => {
      if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(run, { timeout: 2000 });
      else run();
    }, 0);
  };
  const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(painted) : (painted(), null);
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    if (idle !== null) cancelIdleCallback(idle);
  };
}

export const pageComponents: Record<PageId, ComponentType<PageProps>> = {
  dashboard: DashboardPage,
  quick: lazyPage('QuickOptimizePage'),
  game: lazyPage('GameBoosterPage'),
  business: lazyPage('BusinessPage'),
  processes: lazyPage('ProcessesPage'),
  cleanup: lazyPage('CleanupPage'),
  startup: lazyPage('StartupPage'),
  monitoring: lazyPage('MonitoringPage'),
  history: lazyPage('HistoryPage'),
  settings: lazyPage('SettingsPage'),
};

const DEFAULT_SETTINGS: Settings = { theme: 'dark', language: 'pt-BR' };

// The stored settings when both are values the page knows.
function knownSettings(s: Settings | null | undefined): Settings | null {
  if (!s || (s.theme !== 'light' && s.theme !== 'dark') || (s.language !== 'pt-BR' && s.language !== 'en')) return null;
  return { theme: s.theme, language: s.language };
}

function applySettingsToDocument(s: Settings) {
  const root = document.documentElement;
  root.classList.toggle('light', s.theme === 'light');
  root.classList.toggle('dark', s.theme !== 'light');
  root.lang = s.language;
}

export const CONNECTION_LOST_TITLE = 'Conexão perdida';
export const CONNECTION_LOST_TEXT =
  'O Ardentwave foi fechado e os números desta janela pararam de atualizar; abra o Ardentwave de novo pelo menu Iniciar para voltar a vê-los ao vivo.';

export const SETTINGS_NOT_SAVED = 'O tema e o idioma não foram salvos';

export const REOPENED_TITLE = 'Reaberto como administrador';
export const REOPENED_TEXT =
  'O Ardentwave foi reaberto como administrador, em um novo endereço; esta página era da cópia que foi fechada. Continue na janela que ele abriu ou, se ele roda sem janela, abra o novo endereço (ARDENTWAVE_URL=…) que ele escreveu onde foi iniciado.';

// Shown above the page while the core does not answer; the page below is greyed
// and takes no input until the same core answers again. After this page asked
// for the elevated copy, the silence is that hand-over, not a closed program.
function ConnectionLostBanner({ reopened }: { reopened: boolean }) {
  const Icon = reopened ? ShieldCheck : Unplug;
  return (
    <div
      role="alert"
      className={cx(
        'no-print mx-auto mt-4 flex max-w-[80rem] items-start gap-3 rounded-xl border px-4 py-3 text-sm text-fg',
        reopened ? 'border-accent/40 bg-accent-soft' : 'border-danger/40 bg-danger-soft',
      )}
      style={{ width: 'calc(100% - 3rem)' }}
    >
      <Icon size={18} className={cx('mt-0.5 shrink-0', reopened ? 'text-accent' : 'text-danger')} aria-hidden />
      <div>
        <div className={cx('font-semibold', reopened ? 'text-accent' : 'text-danger')}>
          {reopened ? REOPENED_TITLE : CONNECTION_LOST_TITLE}
        </div>
        <div>{reopened ? REOPENED_TEXT : CONNECTION_LOST_TEXT}</div>
      </div>
    </div>
  );
}

export function MainLayout() {
  const lost = useSyncExternalStore(onConnectionChange, connectionLost, connectionLost);
  const reopened = useSyncExternalStore(onConnectionChange, reopenedElevated, reopenedElevated);
  const [page, setPage] = useState<PageId>('dashboard');
  const [intent, setIntent] = useState<string | null>(null);
  const [intentSeq, setIntentSeq] = useState(0);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [settings, setSettingsState] = useState<Settings>(DEFAULT_SETTINGS);
  const [settingsError, setSettingsError] = useState<string | null>(null);
  const [settingsSaveError, setSettingsSaveError] = useState<string | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const toastCounter = useRef(0);
  const toastTimers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const go = useCallback((p: PageId, i: string | null = null) => {
    setPage(p);
    setIntent(i);
    setIntentSeq((n) => n + 1);
  }, []);

  const dismissToast = useCallback((id: number) => {
    const timer = toastTimers.current.get(id);
    if (timer) clearTimeout(timer);
    toastTimers.current.delete(id);
    setToasts((ts) => ts.filter((t) => t.id !== id));
  }, []);

  const addToast = useCallback(
    (title: string, body: string) => {
      const id = ++toastCounter.current;
      setToasts((ts) => [...ts, { id, title, body }]);
      toastTimers.current.set(
        id,
        setTimeout(() => dismissToast(id), TOAST_LIFETIME_MS),
      );
    },
    [dismissToast],
  );

  const mounted = useRef(true);
  const pageRef = useRef(page);
  pageRef.current = page;
  // Counts the changes made here, so that a read asked before one does not
  // bring back what the change replaced, nor clear its refusal.
  const settingsSeq = useRef(0);
  // What is stored, as far as this page knows: where a refused change goes back to.
  const storedSettings = useRef<Settings>(DEFAULT_SETTINGS);
  // The changes go out one after the other, so they are stored in the order made.
  const settingsQueue = useRef<Promise<void>>(Promise.resolve());
  // Each change names its one field and is made over what is stored, so a
  // change of the other field from another window is kept; the answer is
  // what is stored, that change included.
  const setSettings = useCallback((change: SettingsChange) => {
    const seq = ++settingsSeq.current;
    setSettingsState((s) => ({ ...s, ...change }));
    setSettingsSaveError(null);
    settingsQueue.current = settingsQueue.current.then(() =>
      api.settingsChange(change).then(
        (answer) => {
          const stored = knownSettings(answer);
          if (stored) storedSettings.current = stored;
          if (!mounted.current) return;
          // Stored over a document that reads: a warning that it could not
          // be read no longer holds.
          setSettingsError(null);
          if (stored && seq === settingsSeq.current) setSettingsState(stored);
        },
        (e: unknown) => {
          if (!mounted.current) return;
          // The change is not stored: the controls show what is, unless a
          // later change is still on its way.
          if (seq === settingsSeq.current) setSettingsState(storedSettings.current);
          const text = errorText(e);
          setSettingsSaveError(text);
          // Made from the palette on another page: said where the user is.
          if (pageRef.current !== 'settings') addToast(SETTINGS_NOT_SAVED, text);
        },
      ),
    );
  }, [addToast]);

  useEffect(() => applySettingsToDocument(settings), [settings]);

  // Reads what is stored; a refusal of an earlier change no longer holds
  // once the stored settings read (its cause, a damaged document or a held
  // database, is gone), unless a change was made since the read was asked.
  const loadSettings = useCallback(() => {
    const seq = settingsSeq.current;
    api.settingsGet().then(
      (s) => {
        if (!mounted.current || settingsSeq.current !== seq) return;
        setSettingsError(null);
        setSettingsSaveError(null);
        const stored = knownSettings(s);
        if (stored) {
          storedSettings.current = stored;
          setSettingsState(stored);
        }
      },
      // The defaults stay; the settings page says why.
      (e: unknown) => mounted.current && settingsSeq.current === seq && setSettingsError(errorText(e)),
    );
  }, []);

  useEffect(() => {
    let alive = true;
    mounted.current = true;
    loadSettings();
    const unlisteners: Array<() => void> = [];
    const keep = (p: Promise<() => void>) =>
      p.then((u) => {
        if (alive) unlisteners.push(u);
        else u();
      });
    keep(
      listenNotify((n) =>
        addToast(typeof n?.title === 'string' ? n.title : '', typeof n?.body === 'string' ? n.body : ''),
      ),
    );
    keep(
      listen<NavigatePayload>('navigate', (n) => {
        if (n && isPageId(n.page)) go(n.page, typeof n.intent === 'string' ? n.intent : null);
      }),
    );
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        setPaletteOpen((o) => !o);
      }
    };
    window.addEventListener('keydown', onKey);
    const timers = toastTimers.current;
    return () => {
      alive = false;
      mounted.current = false;
      window.removeEventListener('keydown', onKey);
      for (const u of unlisteners) u();
      for (const t of timers.values()) clearTimeout(t);
      timers.clear();
    };
  }, [go, addToast, loadSettings]);

  useEffect(
    () =>
      afterFirstPaint(() => {
        preloadOtherPages().catch(() => {});
      }),
    [],
  );

  const commands = useMemo(() => paletteItems(settings, go, setSettings), [settings, go, setSettings]);
  const Page = pageComponents[page];

  const navEntry = (p: PageId) => {
    const Icon = pageIcons[p];
    const current = p === page;
    return (
      <li key={p}>
        <button
          type="button"
          onClick={() => go(p)}
          aria-current={current ? 'page' : undefined}
          className={cx(
            'flex w-full items-center gap-2.5 rounded-lg px-2.5 py-1.5 text-left text-sm transition-colors',
            current ? 'bg-accent-soft font-medium text-accent' : 'text-muted hover:bg-surface-2 hover:text-fg',
          )}
        >
          <Icon size={16} aria-hidden />
          <span className="truncate">{navLabel(settings.language, p)}</span>
        </button>
      </li>
    );
  };

  return (
    <LiveFeedProvider>
      {/* The column and the page area are as high as the window by their own
          height, not stretched to it: WebKitGTK stretches a flex item again
          each time it lays the whole page out (which it does when two
          contained parts change in one frame, such as two trends, or a figure
          of the column and one of the page), and repaints the column from the
          end of its list down to the bottom of the window. */}
      <div className="flex h-full items-start">
        {/* The column's size never depends on its content: contained, a
            figure that changes in it (the program's own use, below) lays out
            and repaints its own line, not the column. */}
        <nav
          aria-label="Navegação principal"
          className="no-print flex h-full w-56 shrink-0 flex-col border-r border-line bg-surface [contain:strict]"
        >
          <div className="flex items-center gap-2.5 px-4 pt-4 pb-3">
            <img src={appLogo} alt="" width={32} height={32} className="h-8 w-8" />
            <span className="text-base font-semibold">Ardentwave</span>
          </div>
          <div className="px-3 pb-2">
            <button
              type="button"
              onClick={() => setPaletteOpen(true)}
              className="flex w-full items-center gap-2 rounded-lg border border-line bg-surface-2 px-2.5 py-1.5 text-sm text-muted hover:text-fg"
            >
              <Search size={15} aria-hidden />
              <span className="flex-1 text-left">Buscar ação…</span>
              <kbd className="text-[11px]">Ctrl K</kbd>
            </button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-2">
            {navGroups.map((g, i) => (
              <div key={i} className="mt-2">
                {g.title && <div className="px-2.5 pt-2 pb-1 text-[11px] font-semibold tracking-wide text-muted uppercase">{g.title}</div>}
                <ul className="flex flex-col gap-0.5">{g.pages.map(navEntry)}</ul>
              </div>
            ))}
          </div>
          <div className="border-t border-line px-3 py-2">
            <ul>{navEntry('settings')}</ul>
            <ElevationStatus />
          </div>
        </nav>
        <main className="print-area page-pane h-full min-w-0 flex-1 overflow-y-auto">
          {lost && <ConnectionLostBanner reopened={reopened} />}
          <div
            className={cx('mx-auto max-w-[80rem] px-6 py-6', lost && 'stale')}
            inert={lost}
            aria-hidden={lost || undefined}
            data-stale={lost || undefined}
          >
            <Suspense fallback={<PageFrame />}>
              <Page
                key={page}
                go={go}
                intent={intent}
                intentSeq={intentSeq}
                settings={settings}
                setSettings={setSettings}
                settingsError={settingsError}
                settingsSaveError={settingsSaveError}
                reloadSettings={loadSettings}
              />
            </Suspense>
          </div>
        </main>
      </div>
      <CommandPalette open={paletteOpen} onClose={() => setPaletteOpen(false)} commands={commands} />
      <Toasts toasts={toasts} onDismiss={dismissToast} />
    </LiveFeedProvider>
  );
}
