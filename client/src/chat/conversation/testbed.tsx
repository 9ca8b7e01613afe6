// Test-only: the conversation view mounted alone over the page, a conversation loaded whole into
// the cache, and the two timings the benchmark takes (mount to painted rows, scrolling frames).
import { InfiniteQueryObserver, QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { conversationQuery } from "../timeline/queries";
import { ConversationView } from "./ConversationView";

const frame = () => new Promise<number>((r) => requestAnimationFrame(r));

function host(): HTMLElement {
  const el = document.createElement("div");
  el.className = "qm-testbed qm-convo-testbed";
  el.style.cssText =
    "position:fixed;inset:0;z-index:800;background:var(--qm-bg);display:flex;flex-direction:column;";
  document.body.append(el);
  return el;
}

/** Mounts one group's conversation over the page; answers the function that removes it. */
export function mountConversationTestbed(groupId: number, targetId: number | null = null): () => void {
  const el = host();
  const root = createRoot(el);
  root.render(
    <QueryClientProvider client={queryClient}>
      <ConversationView
        groupId={groupId}
        targetId={targetId}
        reopenAt={(id) => {
          root.render(null);
          el.remove();
          mountConversationTestbed(groupId, id);
        }}
      />
    </QueryClientProvider>,
  );
  return () => {
    root.unmount();
    el.remove();
  };
}

/** Loads a group's conversation page by page until nothing older is left; answers its size. */
export async function loadWholeConversation(groupId: number): Promise<number> {
  const observer = new InfiniteQueryObserver(queryClient, conversationQuery(groupId));
  const stop = observer.subscribe(() => {});
  try {
    await observer.refetch();
    let result = observer.getCurrentResult();
    while (result.hasPreviousPage) result = await observer.fetchPreviousPage();
    return result.data?.pages.reduce((n, p) => n + p.messages.length, 0) ?? 0;
  } finally {
    stop();
  }
}

/**
 * Milliseconds from mounting the view on a cached conversation to its rows painted (the second
 * frame after they are in the document runs once the first frame with them has been drawn).
 */
export async function timeConversationMount(groupId: number): Promise<number> {
  const t0 = performance.now();
  const unmount = mountConversationTestbed(groupId);
  while (!document.querySelector(".qm-convo-testbed .qm-row")) await frame();
  await frame();
  await frame();
  const ms = performance.now() - t0;
  unmount();
  await frame();
  return ms;
}

/**
 * What a frame held besides the scroll: the window moved (its first row changed), an older or
 * newer page arrived, or neither.
 */
export type FrameKind = "step" | "page" | "scroll";

export interface ScrollRun {
  /** Time between consecutive animation frames while scrolling, in ms. */
  frames: number[];
  /** What each of those frames held. */
  kinds: FrameKind[];
  /** Most message rows in the document at any frame. */
  mostRows: number;
  /** Messages loaded at the end. */
  loaded: number;
  seconds: number;
}

/** Per frame, what a fling keeps of its speed: WebKit's kinetic scrolling slows by e^(-4t). */
const flingSlowdown = Math.exp(-4 / 60);

/**
 * Opens the conversation fresh (its newest page only), scrolls it to its very beginning a step
 * per frame, loading older pages as the view asks, then back down to the newest. `pause` is
 * awaited once opened and once back at the newest, still open, so a caller can look at the
 * program's memory there; those waits count in no frame. With `slowing`, the steps are flings
 * one after another: each starts at `stepPx` and slows as a kinetic scroll does, and the next
 * starts once it is down to a few pixels a frame.
 */
export async function scrollConversationThrough(
  groupId: number,
  stepPx = 600,
  pause: (at: "opened" | "scrolled") => Promise<void> = async () => {},
  slowing = false,
): Promise<ScrollRun> {
  queryClient.removeQueries({ queryKey: queryKeys.messages(groupId), exact: true });
  const unmount = mountConversationTestbed(groupId);
  const started = performance.now();
  const frames: number[] = [];
  const kinds: FrameKind[] = [];
  let mostRows = 0;
  // Read without layout: the first row's id and the number of pages.
  const pages = () =>
    queryClient.getQueryData<{ pages: unknown[] }>(queryKeys.messages(groupId))?.pages.length;
  try {
    while (!document.querySelector(".qm-convo-testbed .qm-row")) await frame();
    for (let i = 0; i < 10; i++) await frame();
    const area = document.querySelector<HTMLElement>(".qm-convo-testbed .qm-convo-scroll") as HTMLElement;
    // Live lists, read every frame: copying the whole area's text each frame would weigh on the
    // very frames being timed.
    const rows = area.getElementsByClassName("qm-row");
    const edges = area.getElementsByClassName("qm-convo-edge");
    const text = () => Array.from(edges, (e) => e.textContent).join(" ");
    await pause("opened");
    let last = await frame();
    let first = rows[0]?.id;
    let pageCount = pages();
    const tick = async () => {
      const now = await frame();
      frames.push(now - last);
      last = now;
      mostRows = Math.max(mostRows, rows.length);
      const nowFirst = rows[0]?.id;
      const nowPages = pages();
      kinds.push(nowFirst !== first ? "step" : nowPages !== pageCount ? "page" : "scroll");
      first = nowFirst;
      pageCount = nowPages;
    };
    let speed = stepPx;
    const step = () => {
      const px = Math.round(speed);
      if (slowing) speed = speed * flingSlowdown < 5 ? stepPx : speed * flingSlowdown;
      return px;
    };
    // Up, until the beginning shows at the very top.
    while (!(area.scrollTop === 0 && text().includes("Beginning of"))) {
      area.scrollTop = Math.max(0, area.scrollTop - step());
      await tick();
      if (performance.now() - started > 300_000) throw new Error("scrolling up took over 5 minutes");
    }
    // Down, until nothing newer is left below.
    while (text().includes("Scroll down") || area.scrollHeight - area.scrollTop - area.clientHeight > 1) {
      area.scrollTop += step();
      await tick();
      if (performance.now() - started > 600_000) throw new Error("scrolling down took over 5 minutes");
    }
    const data = queryClient.getQueryData<{ pages: { messages: unknown[] }[] }>(queryKeys.messages(groupId));
    const loaded = data?.pages.reduce((n, p) => n + p.messages.length, 0) ?? 0;
    const seconds = (performance.now() - started) / 1000;
    await pause("scrolled");
    return { frames, kinds, mostRows, loaded, seconds };
  } finally {
    unmount();
  }
}
