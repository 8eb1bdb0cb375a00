import { useCallback, useEffect, useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { api } from '../../lib/api';
import { errorText, NO_DIALOG_WINDOW } from '../../lib/errors';
import { usePollResource, useRunAction } from '../../lib/hooks';
import type { BoostPreview, Game, RefusedManualGame } from '../../lib/wire';
import type { PageProps } from '../../shell/pageProps';
import { StoredDocumentBanner } from '../../shell/StoredDocumentBanner';
import { Button, ErrorBanner, PageHeader } from '../../ui/kit';
import { ActiveSessionCard } from './ActiveSessionCard';
import { BoostSetup } from './BoostSetup';
import { GameLibrary, RefusedGames } from './GameLibrary';
import { RegisterGameDialog, type PendingGame } from './RegisterGameDialog';
import { SessionCompare } from './SessionCompare';
import { SessionSummaryCard } from './SessionSummaryCard';
import { useSessionEnd } from './useSessionEnd';

const INFO =
  'Prepara o computador para jogar: verifica o que limita o desempenho, fecha ou reduz os aplicativos que você escolher, ajusta energia e prioridade com limites seguros e mede a sessão (FPS e frametime quando executado como administrador). Tudo é restaurado quando o jogo fecha. Antivírus, firewall, anti-cheat e arquivos do jogo nunca são tocados.';

const EXE_DIALOG = { multiple: false, directory: false, filters: [{ name: 'Executável', extensions: ['exe'] }] };

export function GameBoosterPage({ go }: Pick<PageProps, 'go'>) {
  const [games, setGames] = useState<Game[] | null>(null);
  const [gamesError, setGamesError] = useState<string | null>(null);
  // The hand-added games cannot be read: the library lacks them, and says so.
  const [manualError, setManualError] = useState<string | null>(null);
  // Hand-added games a rule leaves out of the library, each with why.
  const [refused, setRefused] = useState<RefusedManualGame[]>([]);
  const [preview, setPreview] = useState<BoostPreview | null>(null);
  const [pending, setPending] = useState<PendingGame | null>(null);
  const action = useRunAction();
  const status = usePollResource(api.boostStatus, 2000);
  // A status answered with an error has no live session to show.
  const session = status.error === null ? (status.data ?? null) : null;
  const end = useSessionEnd(status);
  const gamesSeq = useRef(0);

  const loadGames = useCallback(async () => {
    const n = ++gamesSeq.current;
    try {
      const library = await api.games();
      if (n !== gamesSeq.current) return;
      setGames(Array.isArray(library?.games) ? library.games : []);
      setManualError(library?.manual_games_error ?? null);
      setRefused(Array.isArray(library?.manual_games_refused) ? library.manual_games_refused : []);
      setGamesError(null);
    } catch (e) {
      if (n === gamesSeq.current) setGamesError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void loadGames();
  }, [loadGames]);

  const addGame = async () => {
    try {
      const answer = await api.openFileDialog(EXE_DIALOG);
      if (typeof answer === 'string') setPending({ exe: answer, typed: false });
    } catch (e) {
      if (errorText(e) === NO_DIALOG_WINDOW) setPending({ exe: '', typed: true });
    }
  };

  // A removed entry's place is taken by the entry after it (else the one
  // before, else the library): the keyboard focus goes there, not to the page.
  const libraryRef = useRef<HTMLElement>(null);
  const removeEntry = (key: string, exe: string) => {
    const item = document.activeElement instanceof HTMLElement ? document.activeElement.closest('li') : null;
    const first = (li: Element | null | undefined) => li?.querySelector<HTMLElement>('button') ?? null;
    const next = first(item?.nextElementSibling) ?? first(item?.previousElementSibling);
    void action
      .run(key, async () => {
        await api.gameRemove(exe);
        await loadGames();
        return true;
      })
      .then((ok) => {
        if (ok) (next?.isConnected ? next : libraryRef.current)?.focus();
      });
  };
  const remove = (g: Game) => removeEntry(`remove:${g.id}`, g.exe ?? '');
  const removeRefused = (g: RefusedManualGame) => removeEntry(`remove:${g.exe}`, g.exe);

  // What the last stop could not record (the session did end).
  const [unrecorded, setUnrecorded] = useState<string | null>(null);

  const loadPreview = useCallback(async (gameId: string) => {
    setPreview(await api.boostPreview(gameId));
  }, []);

  const prepare = (g: Game) => {
    end.setSummary(null);
    end.clearError();
    void action.run('preview', () => loadPreview(g.id));
  };

  const stop = () => {
    setUnrecorded(null);
    void action.run('stop', async () => {
      const ended = await api.boostStop();
      end.stopped(ended);
      setUnrecorded(ended.unrecorded);
      status.reload();
    });
  };

  return (
    <div>
      <PageHeader
        title="Game Booster"
        subtitle="Escolha um jogo para preparar o PC. Tudo volta ao normal quando o jogo fecha."
        info={INFO}
        actions={
          <Button onClick={() => void addGame()}>
            <Plus size={15} aria-hidden />
            Adicionar jogo
          </Button>
        }
      />
      <StoredDocumentBanner
        error={action.error ?? end.error ?? gamesError}
        onReset={() => {
          action.setError(null);
          void loadGames();
        }}
      />
      <ErrorBanner error={unrecorded} tone="warn" />

      {session && (
        <ActiveSessionCard
          s={session}
          onStop={stop}
          busy={action.busy === 'stop'}
          now={status.answeredAt ?? session.started_at}
        />
      )}
      {end.summary && <SessionSummaryCard s={end.summary} onHistory={() => go('history')} />}

      {!session && preview && (
        <BoostSetup
          key={preview.game.id}
          p={preview}
          onReload={() => loadPreview(preview.game.id)}
          onCancel={() => setPreview(null)}
          onStarted={() => {
            setPreview(null);
            status.reload();
          }}
        />
      )}

      {!session && !preview && (
        <>
          <StoredDocumentBanner tone="warn" error={manualError} onReset={() => void loadGames()} />
          <RefusedGames games={refused} busy={action.busy} onRemove={removeRefused} />
          <div className="flex flex-col gap-4">
            <GameLibrary ref={libraryRef} games={games} busy={action.busy} onPrepare={prepare} onRemove={remove} />
            <SessionCompare version={end.version} prefer={end.summary?.game.id ?? null} />
          </div>
        </>
      )}

      {pending && (
        <RegisterGameDialog
          pending={pending}
          onClose={() => setPending(null)}
          onRegistered={() => {
            setPending(null);
            void loadGames();
          }}
          onListReset={() => void loadGames()}
        />
      )}
    </div>
  );
}
