import { useQuery } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRouter } from "@tanstack/react-router";
import { waitFor } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { createOfflineCache, type RestoreResult } from "../api/persist";
import { createQueryClient, queryClient } from "../api/queryClient";
import { sessionOwner, sessionStore } from "../session/sessionStore";
import { startClient } from "./startClient";

function Member() {
  const me = useQuery({ queryKey: ["me"], queryFn: fetchMe });
  return <p>{me.data?.user.name ?? "nobody"}</p>;
}
// Slow enough that the restored copy is seen on screen first.
const fetchMe = vi.fn(async () => {
  await new Promise((r) => setTimeout(r, 100));
  return { user: { email: "ana@example.com", name: "Ana from the service" } };
});

/** A copy of the cache as an earlier run saved it. */
async function savedEarlier(): Promise<void> {
  const earlier = createQueryClient();
  earlier.setQueryData(["me"], { user: { email: "ana@example.com", name: "Ana from the saved copy" } });
  const cache = createOfflineCache({
    queryClient: earlier,
    storage: () => localStorage,
    owner: () => "ana@example.com",
    apiBase: "https://service.test/",
    appVersion: "1.0.0",
  });
  await cache.flush();
}

it("nothing renders or fetches until the saved cache is read back; then it shows and refetches", async () => {
  localStorage.clear();
  await savedEarlier();
  sessionStore.signIn("token", "ana@example.com");
  const cache = createOfflineCache({
    queryClient,
    storage: () => localStorage,
    owner: () => sessionOwner(sessionStore.get()),
    apiBase: "https://service.test/",
    appVersion: "1.0.0",
  });
  let open = () => {};
  const gate = new Promise<void>((resolve) => {
    open = resolve;
  });
  const seen: RestoreResult[] = [];
  const persist = vi.fn(() => cache.persist());
  const root = document.createElement("div");
  document.body.append(root);

  const started = startClient(root, {
    createRouter: () =>
      createRouter({ routeTree: createRootRoute({ component: Member }), history: createMemoryHistory() }),
    offlineCache: {
      restore: async () => {
        await gate;
        const result = await cache.restore();
        seen.push(result);
        return result;
      },
      persist,
    },
    signOutSteps: () => [],
  });
  await new Promise((r) => setTimeout(r, 50));
  expect(root.textContent).toBe("");
  expect(fetchMe).not.toHaveBeenCalled();
  expect(persist).not.toHaveBeenCalled();

  open();
  await started;
  expect(seen).toEqual([{ outcome: "restored" }]);
  expect(persist).toHaveBeenCalledOnce();
  await waitFor(() => expect(root.textContent).toBe("Ana from the saved copy"));
  await waitFor(() => expect(root.textContent).toBe("Ana from the service"));
  expect(fetchMe).toHaveBeenCalledOnce();
});
