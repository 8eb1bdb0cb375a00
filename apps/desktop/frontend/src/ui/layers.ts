// Everything that floats over the page (dialogs, the command palette, an open
// popover) is a layer. Escape and the keyboard focus belong to the topmost one
// only, so one key press never closes two layers and Tab never reaches what
// lies underneath.
import { useEffect, useId, useRef, type RefObject } from 'react';

interface Layer {
  id: string;
  onEscape: () => void;
  // The element the focus stays in; none for a popover, which does not trap.
  box: RefObject<HTMLElement | null> | null;
}

const layers: Layer[] = [];

// The ids of the open dialogs, oldest first (popovers are not listed).
export const modalStack: string[] = [];

// A disclosure's summary takes the focus like a button (the first summary of
// an open or closed details element).
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), details > summary:first-of-type, [tabindex]:not([tabindex="-1"])';

export function focusableIn(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.closest('[inert]') && (typeof el.checkVisibility !== 'function' || el.checkVisibility()),
  );
}

function topLayer(): Layer | undefined {
  return layers[layers.length - 1];
}

function trapOf(): Layer | undefined {
  for (let i = layers.length - 1; i >= 0; i--) if (layers[i].box) return layers[i];
  return undefined;
}

// Capture phase: the layer answers before any handler of the page below it.
function onKeyDown(e: KeyboardEvent) {
  if (e.key === 'Escape') {
    const top = topLayer();
    if (!top) return;
    e.preventDefault();
    e.stopPropagation();
    top.onEscape();
    return;
  }
  if (e.key !== 'Tab') return;
  const trap = trapOf();
  const box = trap?.box?.current;
  if (!box) return;
  const items = focusableIn(box);
  if (items.length === 0) {
    e.preventDefault();
    return;
  }
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
  e.preventDefault();
  items[next].focus();
}

// A focus that lands outside the trapping layer (a click on the page behind
// cannot happen through the backdrop, but a script or the browser can move it)
// is brought back in.
function onFocusIn(e: FocusEvent) {
  const box = trapOf()?.box?.current;
  const target = e.target as Node | null;
  if (!box || !target || box.contains(target)) return;
  // A layer above the trap (a popover inside it) keeps its own focus.
  if (target instanceof Element && target.closest('[data-layer]')) return;
  focusableIn(box)[0]?.focus();
}

function listenIfFirst() {
  if (layers.length !== 1) return;
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('focusin', onFocusIn);
}

function unlistenIfLast() {
  if (layers.length !== 0) return;
  document.removeEventListener('keydown', onKeyDown, true);
  document.removeEventListener('focusin', onFocusIn);
}

// Registers a layer while `active` holds. A dialog passes its box (focus is
// trapped in it and returns to the element that opened it when it goes); a
// popover passes none.
export function useLayer(
  active: boolean,
  onEscape: () => void,
  box: RefObject<HTMLElement | null> | null,
  { dialog = box !== null }: { dialog?: boolean } = {},
): string {
  const id = useId();
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });
  useEffect(() => {
    if (!active) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const layer: Layer = { id, onEscape: () => escape.current(), box };
    layers.push(layer);
    if (dialog) modalStack.push(id);
    listenIfFirst();
    return () => {
      const at = layers.indexOf(layer);
      if (at >= 0) layers.splice(at, 1);
      const m = modalStack.lastIndexOf(id);
      if (m >= 0) modalStack.splice(m, 1);
      unlistenIfLast();
      if (dialog && opener && opener.isConnected) opener.focus();
    };
  }, [active, id, box, dialog]);
  return id;
}

export function openLayerCount(): number {
  return layers.length;
}
