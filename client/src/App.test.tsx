import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  vi.resetModules();
  delete (window as { webkit?: unknown }).webkit;
});

describe("placeholder screen", () => {
  it("shows no host version in a browser", async () => {
    const { App } = await import("./App");
    render(<App />);
    expect(screen.getByRole("heading", { name: "Quillmere" })).toBeTruthy();
    expect(screen.queryByText(/Desktop/)).toBeNull();
  });

  it("asks the desktop host for its version", async () => {
    const postMessage = vi.fn(async () => "0.5.1");
    (window as { webkit?: unknown }).webkit = { messageHandlers: { quillmere: { postMessage } } };
    const { App } = await import("./App");
    render(<App />);
    expect(await screen.findByText("Desktop 0.5.1")).toBeTruthy();
    expect(postMessage).toHaveBeenCalledWith({ cmd: "plugin:app|version", args: {} });
  });

  it("carries on when the host refuses", async () => {
    const postMessage = vi.fn(async () => {
      throw new Error("app|version not allowed");
    });
    (window as { webkit?: unknown }).webkit = { messageHandlers: { quillmere: { postMessage } } };
    const { hostVersion } = await import("./desktop/bridge");
    await expect(hostVersion()).resolves.toBeNull();
  });
});
