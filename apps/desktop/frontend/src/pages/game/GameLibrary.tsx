import type { Ref } from 'react';
import { Gamepad2, Rocket, Trash2 } from 'lucide-react';
import { launcherLabel } from '../../lib/game';
import type { Game, RefusedManualGame } from '../../lib/wire';
import { Badge, Button, Card, EmptyState } from '../../ui/kit';

function GameTile({
  g,
  onPrepare,
  onRemove,
  preparing,
  removing,
}: {
  g: Game;
  onPrepare: () => void;
  onRemove: () => void;
  preparing: boolean;
  removing: boolean;
}) {
  return (
    <li data-game-id={g.id} className="flex flex-col gap-2 rounded-lg border border-line bg-surface-2 p-3">
      <div className="flex items-start justify-between gap-2">
        <span className="min-w-0 text-sm font-semibold break-words">{g.name}</span>
        <Badge tone="accent">{launcherLabel(g.source)}</Badge>
      </div>
      <div className="selectable truncate font-mono text-[11px] text-muted" title={g.install_dir}>
        {g.install_dir}
      </div>
      <div className="mt-auto flex items-center justify-end gap-1.5">
        {g.source === 'manual' && g.exe && (
          <Button variant="ghost" aria-label={`Remover ${g.name}`} title={`Remover ${g.name}`} busy={removing} onClick={onRemove}>
            <Trash2 size={15} aria-hidden />
          </Button>
        )}
        <Button variant="primary" busy={preparing} onClick={onPrepare}>
          <Rocket size={15} aria-hidden />
          Preparar
        </Button>
      </div>
    </li>
  );
}

// The detected and registered games; null while the first list loads.
export function GameLibrary({
  ref,
  games,
  busy,
  onPrepare,
  onRemove,
}: {
  // The library takes the focus when an entry removed had none after or before it.
  ref?: Ref<HTMLElement>;
  games: Game[] | null;
  busy: string | null;
  onPrepare: (g: Game) => void;
  onRemove: (g: Game) => void;
}) {
  return (
    <Card
      ref={ref}
      tabIndex={-1}
      title="Jogos detectados"
      icon={<Gamepad2 size={15} aria-hidden />}
      aria-label="Jogos detectados"
      actions={
        <span className="text-xs text-muted normal-case">
          Steam, Epic, Xbox, EA, Riot, Battle.net, Ubisoft, Rockstar, GOG e cadastrados
        </span>
      }
    >
      {games === null ? (
        <EmptyState>Procurando jogos…</EmptyState>
      ) : games.length === 0 ? (
        <EmptyState>Nenhum jogo encontrado. Use “Adicionar jogo” para cadastrar o executável manualmente.</EmptyState>
      ) : (
        <ul className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-3">
          {games.map((g) => (
            <GameTile
              key={g.id}
              g={g}
              preparing={busy === 'preview'}
              removing={busy === `remove:${g.id}`}
              onPrepare={() => onPrepare(g)}
              onRemove={() => onRemove(g)}
            />
          ))}
        </ul>
      )}
    </Card>
  );
}

// The games added by hand that a rule leaves out of the library, each with why
// and the way to remove it.
export function RefusedGames({
  games,
  busy,
  onRemove,
}: {
  games: RefusedManualGame[];
  busy: string | null;
  onRemove: (g: RefusedManualGame) => void;
}) {
  if (games.length === 0) return null;
  return (
    <ul
      role="alert"
      aria-label="Jogos adicionados à mão fora da lista"
      className="mb-4 flex flex-col gap-1 rounded-lg border border-warn/40 bg-warn-soft px-3 py-2 text-sm text-warn"
    >
      {games.map((g) => (
        <li key={g.exe} className="flex items-start justify-between gap-2">
          <span className="min-w-0 break-words">
            <span className="selectable">{`“${g.name}” não aparece na lista: ${g.reason}.`}</span>
            <span className="selectable block truncate font-mono text-[11px]" title={g.exe}>
              {g.exe}
            </span>
          </span>
          <Button
            variant="ghost"
            aria-label={`Remover ${g.name}`}
            title={`Remover ${g.name}`}
            busy={busy === `remove:${g.exe}`}
            onClick={() => onRemove(g)}
          >
            <Trash2 size={15} aria-hidden />
          </Button>
        </li>
      ))}
    </ul>
  );
}
