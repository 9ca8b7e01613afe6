import { isDesktop, setWebviewZoom } from "../../desktop/bridge";
import { localKeys } from "./keys";
import { createListeners } from "./listeners";
import { localStore, type TextStorage } from "./storage";

export type TextSize = 1 | 1.1 | 1.2 | 1.35;

export const textSizes: readonly { value: TextSize; label: string }[] = [
  { value: 1, label: "Default" },
  { value: 1.1, label: "Large" },
  { value: 1.2, label: "Larger" },
  { value: 1.35, label: "Largest" },
];

export interface TextSizePreference {
  /** Only the desktop build can zoom its web view. */
  readonly supported: boolean;
  get(): TextSize;
  set(factor: TextSize): void;
  /** Once at start in the desktop build: re-applies a stored factor. */
  restore(): void;
  subscribe(listener: () => void): () => void;
}

function readSize(text: string | null): TextSize {
  if (text === null || text.trim() === "") return 1;
  const n = Number(text);
  return textSizes.find((s) => s.value === n)?.value ?? 1;
}

export function createTextSizePreference(
  storage: TextStorage,
  supported: boolean,
  setZoom: (factor: number) => unknown,
): TextSizePreference {
  const listeners = createListeners();
  let factor = readSize(storage.read(localKeys.textSize));
  return {
    supported,
    get: () => factor,
    set(next) {
      factor = next;
      storage.write(localKeys.textSize, String(next));
      if (supported) setZoom(next);
      listeners.notify();
    },
    restore() {
      if (supported && factor !== 1) setZoom(factor);
    },
    subscribe: listeners.subscribe,
  };
}

export const textSizePreference: TextSizePreference = createTextSizePreference(
  localStore,
  isDesktop,
  setWebviewZoom,
);
