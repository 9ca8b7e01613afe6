import { invoke, isDesktop } from "./channel";

const size = 32;

/** The label drawn for a count and its font size: three characters need the smallest type. */
export function badgeLabel(n: number): { text: string; px: number } {
  const text = n > 99 ? "99+" : String(n);
  const px = text.length >= 3 ? 13 : text.length === 2 ? 17 : 21;
  return { text, px };
}

/** Draws the badge for `n` and answers its PNG bytes, or null when no 2D context is available. */
async function drawBadge(n: number): Promise<number[] | null> {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.fillStyle = "#c0392b";
  ctx.beginPath();
  ctx.arc(16, 16, 16, 0, Math.PI * 2);
  ctx.fill();
  const { text, px } = badgeLabel(n);
  ctx.fillStyle = "#ffffff";
  ctx.font = `bold ${px}px "Segoe UI", sans-serif`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, 16, 17);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("the badge could not be encoded");
  return Array.from(new Uint8Array(await blob.arrayBuffer()));
}

async function sendBadge(n: number): Promise<void> {
  if (n === 0) {
    await invoke("set_taskbar_badge", { png: null });
    return;
  }
  const png = await drawBadge(n);
  // Without a drawing context there is nothing to send; the count still counts as shown.
  if (png) await invoke("set_taskbar_badge", { png });
}

let badgeWanted = 0;
let badgeShown = -1;
let badgeBusy = false;

function onWindows(): boolean {
  return /win/i.test(globalThis.navigator?.platform ?? "");
}

/** Normalises a count for the host: whole, never negative. */
export function wholeCount(count: number): number {
  return Number.isFinite(count) ? Math.max(0, Math.trunc(count)) : 0;
}

/**
 * Keeps the Windows taskbar badge at the latest count. One drawing at a time: counts that
 * arrive while one is being sent collapse to the newest, which the running loop picks up.
 */
export async function updateTaskbarBadge(count: number): Promise<void> {
  if (!isDesktop || !onWindows()) return;
  badgeWanted = wholeCount(count);
  if (badgeBusy) return;
  badgeBusy = true;
  try {
    while (badgeShown !== badgeWanted) {
      const n = badgeWanted;
      await sendBadge(n);
      badgeShown = n;
    }
  } catch {
    // Forget what was shown so that the next count redraws.
    badgeShown = -1;
  } finally {
    badgeBusy = false;
  }
}
