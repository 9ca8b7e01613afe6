import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "./test/fakeHost";

afterEach(() => {
  cleanup();
  vi.resetModules();
  vi.unstubAllGlobals();
  localStorage.clear();
  delete (window as { webkit?: unknown }).webkit;
  delete (window as { __quillmere?: unknown }).__quillmere;
});

async function renderApp() {
  const { App } = await import("./App");
  const { createQueryClient } = await import("./foundation/api/queryClient");
  render(
    <QueryClientProvider client={createQueryClient()}>
      <App />
    </QueryClientProvider>,
  );
}

describe("placeholder screen", () => {
  it("shows no host version in a browser and says when nobody is signed in", async () => {
    await renderApp();
    expect(screen.getByRole("heading", { name: "Quillmere" })).toBeTruthy();
    expect(screen.getByText("Not signed in")).toBeTruthy();
    expect(screen.queryByText(/Desktop/)).toBeNull();
  });

  it("asks the desktop host for its version", async () => {
    const host = installFakeHost({ "plugin:app|version": () => "0.5.1" });
    await renderApp();
    expect(await screen.findByText("Desktop 0.5.1")).toBeTruthy();
    expect(host.calls).toContainEqual({ cmd: "plugin:app|version", args: {} });
  });

  it("carries on when the host refuses", async () => {
    installFakeHost({
      "plugin:app|version": () => {
        throw new Error("app|version not allowed");
      },
    });
    const { hostVersion } = await import("./desktop/bridge");
    await expect(hostVersion()).resolves.toBeNull();
  });

  it("shows the signed-in member from the service", async () => {
    localStorage.setItem("qm.token", "tok");
    localStorage.setItem("qm.email", "ana@example.com");
    const fetch = vi.fn(
      async () =>
        new Response(
          JSON.stringify({
            success: true,
            data: {
              user: { id: 1, email: "ana@example.com", name: "Ana Lopez", has_crest_pass: 1 },
              unread_count: 0,
            },
          }),
        ),
    );
    vi.stubGlobal("fetch", fetch);
    await renderApp();
    expect(await screen.findByText("Ana Lopez")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Crest Pass member" })).toBeTruthy();
    expect(String((fetch.mock.calls[0] as unknown[])[0])).toBe("http://127.0.0.1:4010/api/users");
  });
});
