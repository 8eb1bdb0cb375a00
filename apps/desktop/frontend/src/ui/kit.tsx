// Shared components. They take every text from the caller and use only the
// colour tokens, so both themes and print come for free.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
} from 'react';
import { createPortal } from 'react-dom';
import { Info, LoaderCircle, ShieldAlert } from 'lucide-react';
import type { Tone } from '../lib/labels';
import { useLayer } from './layers';

export function cx(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(' ');
}

export function Card({
  ref,
  title,
  icon,
  actions,
  children,
  className,
  ...rest
}: {
  ref?: Ref<HTMLElement>;
  title?: ReactNode;
  icon?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
  'aria-label'?: string;
  // -1 for a card that takes the focus in place of something gone from it.
  tabIndex?: number;
}) {
  return (
    <section ref={ref} className={cx('rounded-xl border border-line bg-surface p-4', className)} {...rest}>
      {(title || actions) && (
        <header className="mb-3 flex items-center justify-between gap-2">
          <div className="flex items-center gap-2 text-xs font-semibold tracking-wide text-muted uppercase">
            {icon}
            {title}
          </div>
          {actions && <div className="flex items-center gap-2">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}

type Variant = 'primary' | 'secondary' | 'danger' | 'ghost';

const variantClasses: Record<Variant, string> = {
  primary: 'bg-accent text-white border border-transparent hover:brightness-110',
  secondary: 'bg-surface-2 text-fg border border-line hover:border-accent',
  danger: 'bg-danger text-white border border-transparent hover:brightness-110',
  ghost: 'bg-transparent text-muted border border-transparent hover:bg-surface-2 hover:text-fg',
};

const TEXT_COLOUR = /^(?:[a-z-]+:)*text-(?:danger|ok|warn|accent|fg|muted|white)$/;

// A caller's text colour replaces the variant's (both plain and on hover):
// two utilities of the same kind would otherwise be decided by their order in
// the stylesheet, not by who asked.
export function variantWithCaller(variant: string, caller: string | undefined): string {
  if (!caller || !caller.split(/\s+/).some((c) => TEXT_COLOUR.test(c))) return variant;
  return variant
    .split(/\s+/)
    .filter((c) => !TEXT_COLOUR.test(c))
    .join(' ');
}

export function Button({
  variant = 'secondary',
  busy = false,
  disabled,
  className,
  children,
  type = 'button',
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: Variant; busy?: boolean }) {
  return (
    <button
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={cx(
        'inline-flex items-center justify-center gap-1.5 rounded-lg px-3 py-1.5 text-sm font-medium whitespace-nowrap transition-colors',
        'disabled:cursor-not-allowed disabled:opacity-50',
        variantWithCaller(variantClasses[variant], className),
        className,
      )}
      {...rest}
    >
      {busy && <LoaderCircle size={15} className="animate-spin" aria-hidden />}
      {children}
    </button>
  );
}

const toneClasses: Record<Tone, string> = {
  neutral: 'bg-surface-2 text-muted',
  accent: 'bg-accent-soft text-accent',
  ok: 'bg-ok-soft text-ok',
  warn: 'bg-warn-soft text-warn',
  danger: 'bg-danger-soft text-danger',
};

export const toneText: Record<Tone, string> = {
  neutral: 'text-muted',
  accent: 'text-accent',
  ok: 'text-ok',
  warn: 'text-warn',
  danger: 'text-danger',
};

export const toneBg: Record<Tone, string> = {
  neutral: 'bg-muted',
  accent: 'bg-accent',
  ok: 'bg-ok',
  warn: 'bg-warn',
  danger: 'bg-danger',
};

export function Badge({ tone = 'neutral', title, children }: { tone?: Tone; title?: string; children: ReactNode }) {
  return (
    <span
      title={title}
      className={cx('inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium whitespace-nowrap', toneClasses[tone])}
    >
      {children}
    </span>
  );
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const POPOVER_MARGIN = 8;
const POPOVER_GAP = 4;

// Where a popover of `size` goes next to its `anchor` so that it stays inside
// a viewport of `view`: below the anchor, or above when it does not fit below
// and fits (or fits better) above; its left edge at the anchor's, moved left
// as far as needed to end inside the window.
export function placePopover(
  anchor: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const maxLeft = view.width - size.width - POPOVER_MARGIN;
  const left = Math.max(POPOVER_MARGIN, Math.min(anchor.left, maxLeft));
  const below = anchor.top + anchor.height + POPOVER_GAP;
  const roomBelow = view.height - below - POPOVER_MARGIN;
  const roomAbove = anchor.top - POPOVER_GAP - POPOVER_MARGIN;
  let top = below;
  if (size.height > roomBelow && (size.height <= roomAbove || roomAbove > roomBelow)) {
    top = Math.max(POPOVER_MARGIN, anchor.top - POPOVER_GAP - size.height);
  }
  return { left, top };
}

export function InfoTip({ label = 'Mais informações', children }: { label?: string; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLSpanElement>(null);
  const popId = useId();
  useLayer(open, () => setOpen(false), null);

  // Placed against the window, not the card it sits in, so no scrolling box
  // or window edge cuts it; measured before it is painted.
  useLayoutEffect(() => {
    if (!open) {
      setPos(null);
      return;
    }
    const place = () => {
      const b = button.current?.getBoundingClientRect();
      const p = pop.current;
      if (!b || !p) return;
      setPos(
        placePopover(
          { left: b.left, top: b.top, width: b.width, height: b.height },
          { width: p.offsetWidth, height: p.offsetHeight },
          { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight },
        ),
      );
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target instanceof Node ? e.target : null;
      if (t && (button.current?.contains(t) || pop.current?.contains(t))) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  return (
    <span className="relative inline-flex align-middle">
      <button
        ref={button}
        type="button"
        aria-label={label}
        aria-expanded={open}
        aria-controls={open ? popId : undefined}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex rounded-full p-0.5 text-muted hover:text-fg"
      >
        <Info size={15} aria-hidden />
      </button>
      {open &&
        createPortal(
          <span
            ref={pop}
            id={popId}
            role="note"
            data-layer
            style={pos ? { left: pos.left, top: pos.top } : { left: 0, top: 0, visibility: 'hidden' }}
            className="fixed z-[70] block w-80 max-w-[calc(100vw-16px)] rounded-lg border border-line bg-surface p-3 text-left text-xs leading-relaxed font-normal tracking-normal text-fg normal-case shadow-xl"
          >
            {children}
          </span>,
          document.body,
        )}
    </span>
  );
}

export function PageHeader({
  title,
  subtitle,
  info,
  actions,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  info?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <header className="mb-5 flex min-h-9 flex-wrap items-start justify-between gap-3">
      <div className="min-w-0">
        <h1 className="flex items-center gap-2 text-xl font-semibold">
          {title}
          {info && <InfoTip>{info}</InfoTip>}
        </h1>
        {subtitle && <p className="mt-1 text-sm text-muted">{subtitle}</p>}
      </div>
      {actions && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
    </header>
  );
}

export interface ChoiceOption<T extends string | number> {
  id: T;
  label: ReactNode;
}

// The ids that tie a tab list to what it shows: each tab's own id and the id
// of the panel it controls.
export interface TabIds<T extends string | number> {
  tab: (id: T) => string;
  panel: (id: T) => string;
}

// By default one panel shows whichever tab is selected; `perTab` gives every
// tab a panel of its own (the panels stay mounted, the others hidden);
// `panel` makes the tabs control an element that another tab list owns.
export function useTabIds<T extends string | number>({ perTab = false, panel }: { perTab?: boolean; panel?: string } = {}): TabIds<T> {
  const base = useId();
  return useMemo(
    () => ({
      tab: (id: T) => `${base}tab-${String(id)}`,
      panel: (id: T) => panel ?? (perTab ? `${base}panel-${String(id)}` : `${base}panel`),
    }),
    [base, perTab, panel],
  );
}

export function TabPanel<T extends string | number>({
  ids,
  tab,
  hidden,
  className,
  children,
}: {
  ids: TabIds<T>;
  tab: T;
  hidden?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div role="tabpanel" id={ids.panel(tab)} aria-labelledby={ids.tab(tab)} hidden={hidden} className={className}>
      {children}
    </div>
  );
}

// Where a key moves the focus in a row of `count` tabs from tab `from`: the
// arrows step and wrap around, Home and End go to the ends; null for any
// other key.
export function tabKeyTarget(key: string, from: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return (from + 1) % count;
    case 'ArrowLeft':
      return (from - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

// A row of tabs. Only the selected tab is in the Tab order; the arrow keys,
// Home and End move to another tab and select it at once, so what it shows
// follows the focus.
export function SegmentedChoice<T extends string | number>({
  value,
  onChange,
  options,
  label,
  ids,
}: {
  value: T;
  onChange: (id: T) => void;
  options: ChoiceOption<T>[];
  label: string;
  ids?: TabIds<T>;
}) {
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const selected = options.findIndex((o) => o.id === value);
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>, from: number) => {
    const to = tabKeyTarget(e.key, from, options.length);
    if (to === null) return;
    e.preventDefault();
    buttons.current[to]?.focus();
    if (options[to].id !== value) onChange(options[to].id);
  };
  return (
    <div role="tablist" aria-label={label} className="inline-flex rounded-lg border border-line bg-surface p-0.5">
      {options.map((o, i) => (
        <button
          key={String(o.id)}
          ref={(el) => {
            buttons.current[i] = el;
          }}
          type="button"
          role="tab"
          id={ids?.tab(o.id)}
          aria-controls={ids?.panel(o.id)}
          aria-selected={o.id === value}
          tabIndex={i === selected || (selected < 0 && i === 0) ? 0 : -1}
          onClick={() => onChange(o.id)}
          onKeyDown={(e) => onKeyDown(e, i)}
          className={cx(
            'rounded-md px-3 py-1 text-sm whitespace-nowrap transition-colors',
            o.id === value ? 'bg-accent-soft font-medium text-accent' : 'text-muted hover:text-fg',
          )}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function StatCard({ label, value, sub, tone }: { label: ReactNode; value: ReactNode; sub?: ReactNode; tone?: Tone }) {
  return (
    <div className="rounded-xl border border-line bg-surface p-4">
      <div className="text-xs text-muted">{label}</div>
      <div
        className={cx('tabular mt-1 text-2xl font-semibold', tone === 'ok' && 'text-ok', tone === 'accent' && 'text-accent')}
      >
        {value}
      </div>
      {sub && <div className="mt-1 text-xs text-muted">{sub}</div>}
    </div>
  );
}

export function StickyFooter({ children }: { children: ReactNode }) {
  return (
    <div className="sticky bottom-0 z-10 -mx-6 mt-4 flex items-center justify-end gap-2 border-t border-line bg-surface/80 px-6 py-3 backdrop-blur">
      {children}
    </div>
  );
}

export function EmptyState({ children }: { children: ReactNode }) {
  return (
    <div className="rounded-xl border border-dashed border-line px-4 py-8 text-center text-sm text-muted">{children}</div>
  );
}

// `warn` is for a read that failed while the page goes on with defaults.
export function ErrorBanner({ error, tone = 'danger' }: { error: string | null | undefined; tone?: 'danger' | 'warn' }) {
  if (!error) return null;
  return (
    <div
      role="alert"
      className={cx(
        'mb-4 flex items-start gap-2 rounded-lg border px-3 py-2 text-sm',
        tone === 'warn' ? 'border-warn/40 bg-warn-soft text-warn' : 'border-danger/40 bg-danger-soft text-danger',
      )}
    >
      <ShieldAlert size={16} className="mt-0.5 shrink-0" aria-hidden />
      <span className="selectable break-words">{error}</span>
    </div>
  );
}

export function Switch({
  checked,
  onChange,
  label,
  disabled,
  busy = false,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: string;
  disabled?: boolean;
  // Disabled while its own change runs, but keeping the keyboard focus: a
  // natively disabled button would drop it to the page.
  busy?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      aria-disabled={busy || undefined}
      aria-busy={busy || undefined}
      disabled={disabled}
      onClick={() => {
        if (!busy) onChange(!checked);
      }}
      className={cx(
        // A disabled switch is drawn hollow and dashed, so it never reads as "off".
        'group relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors disabled:cursor-not-allowed disabled:border disabled:border-dashed disabled:border-muted disabled:bg-transparent disabled:opacity-60',
        busy && 'cursor-wait opacity-50',
        checked ? 'bg-accent' : 'bg-line',
      )}
    >
      <span
        className={cx(
          'inline-block h-4 w-4 rounded-full bg-white shadow transition-transform group-disabled:h-3 group-disabled:w-3 group-disabled:bg-muted group-disabled:shadow-none',
          checked ? 'translate-x-4.5' : 'translate-x-0.5',
        )}
      />
    </button>
  );
}

export function Checkbox({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: ReactNode;
  disabled?: boolean;
}) {
  return (
    <label className={cx('inline-flex items-center gap-2 text-sm', disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer')}>
      <input
        type="checkbox"
        className="h-4 w-4 accent-[var(--accent)]"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

// When key and value do not fit side by side the value moves under the key
// (still right-aligned) rather than being squeezed: a name or a figure with its
// unit is never split; only a value wider than the whole row wraps.
export function InfoRow({ k, v }: { k: ReactNode; v: ReactNode }) {
  return (
    <div className="flex flex-wrap items-baseline justify-between gap-x-4 border-b border-line py-2 text-sm last:border-b-0">
      <span className="max-w-full shrink-0 text-muted">{k}</span>
      <span className="selectable tabular ml-auto min-w-0 text-right break-words">{v}</span>
    </div>
  );
}
