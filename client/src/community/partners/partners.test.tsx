import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { sessionStore } from "../../foundation/session/sessionStore";
import { type Partner, sortPartners, usePartnerDirectory, wantsNextPage } from "./directory";
import { partnerRows } from "./palette";
import { readRecentPartners } from "./recent";

const partner = (id: number, company_name: string, location: string | null = null): Partner => ({
  id,
  company_name,
  location,
  website_link: null,
  company_logo_full: `https://cdn.example/${id}.png`,
  description: "",
  loyal_royal_reward: null,
  contact_email: null,
  locked: false,
  uploads_full: [],
  created_at: null,
});

describe("partners in the palette", () => {
  const directory = sortPartners([
    partner(1, "Aurora Hotel", "London"),
    partner(2, "Beacon Travel", "Dublin"),
    partner(3, "Cedar Florist", "London"),
    ...Array.from({ length: 10 }, (_, i) => partner(10 + i, `Zephyr ${i}`, "Leeds")),
  ]);
  const recent = [
    { id: 3, company_name: "Cedar (old name)", location: null, company_logo_full: null },
    { id: 99, company_name: "Gone & Co", location: "Bath", company_logo_full: null },
  ];

  it("with nothing typed: the recent partners, the directory's record for those it holds", () => {
    expect(partnerRows(" ", directory, recent)).toEqual([
      {
        key: "partner-3",
        section: "Recent partners",
        label: "Cedar Florist",
        hint: "London",
        picture: { src: "https://cdn.example/3.png", name: "Cedar Florist", logo: true },
        href: "/partners?id=3",
      },
      {
        key: "partner-99",
        section: "Recent partners",
        label: "Gone & Co",
        hint: "Bath",
        picture: { src: null, name: "Gone & Co", logo: true },
        // Not held: its name goes along as the search, so the directory page can find it.
        href: "/partners?id=99&q=Gone+%26+Co",
      },
    ]);
  });

  it.each([
    ["london", ["Aurora Hotel", "Cedar Florist"]],
    ["  DUBLIN ", ["Beacon Travel"]],
    [
      "zephyr",
      ["Zephyr 0", "Zephyr 1", "Zephyr 2", "Zephyr 3", "Zephyr 4", "Zephyr 5", "Zephyr 6", "Zephyr 7"],
    ],
    // Only the directory is searched, not the recent list.
    ["gone", []],
  ])("typing %j lists the directory's matches by name and place, at most eight", (query, labels) => {
    const rows = partnerRows(query, directory, recent);
    expect(rows.map((r) => r.label)).toEqual(labels);
    expect(rows.every((r) => r.section === "Partners" && !r.href.includes("q="))).toBe(true);
  });

  it("at most five recent partners", () => {
    const many = Array.from({ length: 7 }, (_, i) => ({
      id: 100 + i,
      company_name: `P${i}`,
      location: null,
      company_logo_full: null,
    }));
    expect(partnerRows("", [], many).map((r) => r.label)).toEqual(["P0", "P1", "P2", "P3", "P4"]);
  });

  it("sorts by name ignoring letter case and accents", () => {
    const names = sortPartners([
      partner(1, "zeta"),
      partner(2, "Émile Concierge"),
      partner(3, "eagle"),
      partner(4, "Fern"),
    ]).map((p) => p.company_name);
    expect(names).toEqual(["eagle", "Émile Concierge", "Fern", "zeta"]);
  });
});

describe("recent partners as stored", () => {
  const storage = (value: string | null) => ({ read: () => value });

  it.each([
    [null, []],
    ["not json", []],
    ['{"id":1}', []],
    [
      '[{"id":1,"company_name":"A","location":"X","company_logo_full":"l.png"}, {"id":"2","company_name":"B"}, null, 4, {"id":3}, {"id":5,"company_name":"E","location":7}]',
      [
        { id: 1, company_name: "A", location: "X", company_logo_full: "l.png" },
        { id: 5, company_name: "E", location: null, company_logo_full: null },
      ],
    ],
  ])("%s → %j", (stored, recent) => {
    expect(readRecentPartners(storage(stored))).toEqual(recent);
  });

  it("keeps the first five of a longer list", () => {
    const stored = JSON.stringify(Array.from({ length: 8 }, (_, i) => ({ id: i, company_name: `P${i}` })));
    expect(readRecentPartners(storage(stored)).map((p) => p.id)).toEqual([0, 1, 2, 3, 4]);
  });
});

describe("loading the whole directory", () => {
  it.each([
    [{ hasNextPage: true, isFetching: false, isFetchNextPageError: false, pages: 3 }, true],
    [{ hasNextPage: false, isFetching: false, isFetchNextPageError: false, pages: 3 }, false],
    [{ hasNextPage: true, isFetching: true, isFetchNextPageError: false, pages: 3 }, false],
    [{ hasNextPage: true, isFetching: false, isFetchNextPageError: true, pages: 3 }, false],
    [{ hasNextPage: true, isFetching: false, isFetchNextPageError: false, pages: 30 }, false],
  ])("%j → next page %s", (state, next) => {
    expect(wantsNextPage(state)).toBe(next);
  });

  beforeEach(() => sessionStore.signIn("tok", "ana@example.com"));
  afterEach(() => {
    cleanup();
    sessionStore.clear();
    vi.restoreAllMocks();
  });

  /** A service holding `pages` pages of 15 partners; answers are counted. */
  function serve(pages: number, failOn?: number) {
    const asked: number[] = [];
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
      const url = new URL(String(input));
      const page = Number(url.searchParams.get("page"));
      asked.push(page);
      if (page === failOn) return new Response(JSON.stringify({ message: "Down" }), { status: 500 });
      const data = Array.from({ length: 15 }, (_, i) => ({
        id: page * 100 + i,
        company_name: `Partner ${page}-${i}`,
        // One odd record is dropped, not the page.
        ...(i === 0 && page === 2 ? { company_name: null } : {}),
      }));
      const body = { success: true, data: { data, current_page: page, last_page: pages } };
      return new Response(JSON.stringify(body), { status: 200 });
    });
    return asked;
  }

  function mount() {
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { retry: false } });
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    return renderHook(() => usePartnerDirectory(), { wrapper });
  }

  it("loads page after page, and stops at thirty pages", async () => {
    const asked = serve(32);
    const { result } = mount();
    await waitFor(() => expect(result.current.query.data?.pages).toHaveLength(30), { timeout: 5000 });
    await new Promise((r) => setTimeout(r, 50));
    expect(asked).toEqual(Array.from({ length: 30 }, (_, i) => i + 1));
    expect(result.current.partners).toHaveLength(30 * 15 - 1);
  });

  it("stops after a page fails", async () => {
    const asked = serve(5, 3);
    const { result } = mount();
    await waitFor(() => expect(result.current.query.isFetchNextPageError).toBe(true));
    await new Promise((r) => setTimeout(r, 50));
    expect(asked).toEqual([1, 2, 3]);
    expect(result.current.partners).toHaveLength(29);
  });
});
