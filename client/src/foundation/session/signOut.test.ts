import { describe, expect, it, vi } from "vitest";
import { createSessionStore } from "./sessionStore";
import { installSignOutCleanup, type SignOutStep } from "./signOut";
import { webStorage } from "./storage";

function setUp(extra: Record<string, string> = {}) {
  localStorage.clear();
  for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
  const session = createSessionStore(webStorage(), null);
  const runs: { step: string; email: string | null }[] = [];
  const step = (name: string): SignOutStep => ({
    name,
    run: ({ email }) => runs.push({ step: name, email }),
  });
  const steps = [step("first"), step("second")];
  const reported: unknown[] = [];
  installSignOutCleanup(
    session,
    () => steps,
    (e) => reported.push(e),
  );
  return { session, runs, steps, reported };
}

describe("sign-out clean-up", () => {
  it("runs every step in order with the member who left", () => {
    const t = setUp();
    t.session.signIn("tok", "Ana@Example.com");
    t.session.clear();
    expect(t.runs).toEqual([
      { step: "first", email: "Ana@Example.com" },
      { step: "second", email: "Ana@Example.com" },
    ]);
  });

  it("does nothing on sign-in, or when a new sign-in replaces the member", () => {
    const t = setUp();
    t.session.signIn("tok", "ana@example.com");
    t.session.signIn("tok2", "ben@example.com");
    expect(t.runs).toEqual([]);
  });

  it("cleans up when only an e-mail was left", () => {
    const t = setUp({ "qm.email": "Ana@example.com" });
    t.session.clear();
    expect(t.runs.map((r) => r.email)).toEqual(["Ana@example.com", "Ana@example.com"]);
  });

  it("reads the list at each sign-out, so steps added later run", () => {
    const t = setUp();
    const late = vi.fn();
    t.steps.unshift({ name: "late", run: late });
    t.session.signIn("tok", "ana@example.com");
    t.session.clear();
    expect(late).toHaveBeenCalledOnce();
    expect(t.runs).toHaveLength(2);
  });

  it("a failing step is reported and the later steps still run", () => {
    const t = setUp();
    const failure = new Error("storage refused");
    t.steps.unshift({
      name: "fails",
      run: () => {
        throw failure;
      },
    });
    t.session.signIn("tok", "ana@example.com");
    t.session.clear();
    expect(t.reported).toEqual([failure]);
    expect(t.runs.map((r) => r.step)).toEqual(["first", "second"]);
  });
});
