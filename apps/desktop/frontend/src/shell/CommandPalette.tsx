import { useEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent } from 'react';
import { CornerDownLeft, FileText, Gamepad2, ListTree, MoonStar, Power, Search, Sparkles, Trash2 } from 'lucide-react';
import { navLabel, pageIds, type PageId } from '../lib/labels';
import { rankItems } from '../lib/search';
import type { Settings, SettingsChange } from '../lib/wire';
import { cx } from '../ui/kit';
import { useLayer } from '../ui/layers';
import { createPortal } from 'react-dom';
import { pageIcons } from './nav';

export interface PaletteItem {
  id: string;
  group: string;
  label: string;
  icon: ComponentType<{ size?: number; className?: string; 'aria-hidden'?: boolean }>;
  keywords?: string;
  run: () => void;
}

export const ACTIONS_GROUP = 'Ações';
export const PAGES_GROUP = 'Ir para';

export function paletteItems(
  settings: Settings,
  go: (page: PageId, intent?: string | null) => void,
  setSettings: (change: SettingsChange) => void,
): PaletteItem[] {
  const dark = settings.theme === 'dark';
  const actions: PaletteItem[] = [
    { id: 'a-opt', label: 'Otimizar meu PC agora', keywords: 'analisar acelerar limpar', icon: Sparkles, run: () => go('quick', 'autostart') },
    { id: 'a-clean', label: 'Limpar arquivos temporários', keywords: 'espaço disco lixeira', icon: Trash2, run: () => go('cleanup') },
    { id: 'a-bg', label: 'Ver apps em segundo plano', keywords: 'fechar encerrar processos memoria', icon: ListTree, run: () => go('processes', 'background') },
    { id: 'a-boost', label: 'Iniciar Game Booster', keywords: 'jogo jogar fps', icon: Gamepad2, run: () => go('game') },
    { id: 'a-startup', label: 'Revisar apps da inicialização', keywords: 'boot ligar', icon: Power, run: () => go('startup') },
    { id: 'a-report', label: 'Gerar relatório da estação', keywords: 'business csv json pdf', icon: FileText, run: () => go('business', 'report') },
    {
      id: 'a-theme',
      label: dark ? 'Usar tema claro' : 'Usar tema escuro',
      keywords: 'aparencia',
      icon: MoonStar,
      run: () => setSettings({ theme: dark ? 'light' : 'dark' }),
    },
  ].map((a) => ({ ...a, group: ACTIONS_GROUP }));
  const pages: PaletteItem[] = pageIds.map((p) => ({
    id: `p-${p}`,
    group: PAGES_GROUP,
    label: navLabel(settings.language, p),
    icon: pageIcons[p],
    run: () => go(p),
  }));
  return [...actions, ...pages];
}

export function CommandPalette({
  open,
  onClose,
  commands,
}: {
  open: boolean;
  onClose: () => void;
  commands: PaletteItem[];
}) {
  if (!open) return null;
  return <OpenPalette onClose={onClose} commands={commands} />;
}

function OpenPalette({ onClose, commands }: { onClose: () => void; commands: PaletteItem[] }) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // One of the stacked layers: over an open dialog it is the top one, so
  // Escape closes it alone, and Tab stays inside it.
  useLayer(true, onClose, box);
  const items = useMemo(() => rankItems(commands, query), [commands, query]);

  useEffect(() => {
    const id = requestAnimationFrame(() => input.current?.focus());
    return () => cancelAnimationFrame(id);
  }, []);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${selected}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [selected]);

  const runItem = (item: PaletteItem | undefined) => {
    if (!item) return;
    onClose();
    item.run();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((s) => Math.min(s + 1, Math.max(items.length - 1, 0)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((s) => Math.max(s - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      runItem(items[selected]);
    }
  };

  return createPortal(
    <div
      className="no-print fixed inset-0 z-[60] bg-black/50"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        data-layer
        aria-label="Buscar ação ou tela"
        className="mx-auto mt-[14vh] w-full max-w-[32rem] overflow-hidden rounded-xl border border-line bg-surface text-fg shadow-2xl"
        onKeyDown={onKeyDown}
      >
        <div className="flex items-center gap-2 border-b border-line px-3 py-2.5">
          <Search size={16} className="text-muted" aria-hidden />
          <input
            ref={input}
            aria-label="Buscar"
            placeholder="O que você quer fazer?"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            className="min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted"
          />
          <kbd className="rounded border border-line px-1.5 py-0.5 text-[11px] text-muted">Esc</kbd>
        </div>
        <div ref={list} role="listbox" aria-label="Resultados" className="max-h-[20rem] overflow-y-auto p-1.5">
          {items.length === 0 && <div className="px-3 py-6 text-center text-sm text-muted">Nada encontrado</div>}
          {items.map((item, i) => {
            const Icon = item.icon;
            const header = i === 0 || items[i - 1].group !== item.group;
            const isSel = i === selected;
            return (
              <div key={item.id}>
                {header && <div className="px-2 pt-2 pb-1 text-[11px] font-semibold tracking-wide text-muted uppercase">{item.group}</div>}
                <div
                  role="option"
                  aria-selected={isSel}
                  data-index={i}
                  data-id={item.id}
                  onMouseMove={() => {
                    if (!isSel) setSelected(i);
                  }}
                  onClick={() => runItem(item)}
                  className={cx(
                    'flex cursor-pointer items-center gap-2.5 rounded-lg px-2.5 py-2 text-sm',
                    isSel ? 'bg-accent-soft text-accent' : 'text-fg',
                  )}
                >
                  <Icon size={16} aria-hidden />
                  <span className="min-w-0 flex-1 truncate">{item.label}</span>
                  {isSel && <CornerDownLeft size={14} aria-hidden />}
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>,
    document.body,
  );
}
