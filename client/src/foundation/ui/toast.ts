import { createListeners } from "../session/listeners";

export type ToastKind = "error" | "info" | "success";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
  action?: ToastAction;
}

const listeners = createListeners();
let toasts: readonly Toast[] = [];
let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function show(kind: ToastKind, message: string, ms: number, action?: ToastAction): number {
  const id = nextId++;
  toasts = [...toasts, { id, kind, message, action }];
  timers.set(
    id,
    setTimeout(() => dismissToast(id), ms),
  );
  listeners.notify();
  return id;
}

export function dismissToast(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  const next = toasts.filter((t) => t.id !== id);
  if (next.length === toasts.length) return;
  toasts = next;
  listeners.notify();
}

/** Short messages at the bottom of the window; an action keeps one up longer. */
export const toast = {
  error: (message: string) => show("error", message, 5000),
  info: (message: string, action?: ToastAction) => show("info", message, action ? 8000 : 5000, action),
  success: (message: string, action?: ToastAction) => show("success", message, action ? 8000 : 3000, action),
};

export const toastStore = {
  get: (): readonly Toast[] => toasts,
  subscribe: listeners.subscribe,
  /** Removes every toast (tests, sign-out). */
  clear(): void {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
    if (toasts.length === 0) return;
    toasts = [];
    listeners.notify();
  },
};
