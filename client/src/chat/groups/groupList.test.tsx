import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { sessionStore } from "../../foundation/session/sessionStore";
import { useAllGroups } from "./groupList";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  sessionStore.clear();
});

describe("the full group list", () => {
  it("loads page after page to the last, one request each, however many screens hold it", async () => {
    sessionStore.signIn("tok", "ana@example.com");
    const pages: string[] = [];
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
      const page = Number(new URL(String(input)).searchParams.get("page"));
      pages.push(String(page));
      const data = [1, 2].map((i) => ({ id: page * 10 + i, name: `G${page}${i}`, unread_count: 1 }));
      return new Response(
        JSON.stringify({ success: true, data: { data, current_page: page, last_page: 3 } }),
      );
    });
    const client = createQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const { result } = renderHook(() => [useAllGroups(), useAllGroups()], { wrapper });
    await waitFor(() => expect(result.current[0]?.map((g) => g.id)).toEqual([11, 12, 21, 22, 31, 32]));
    expect(result.current[1]).toEqual(result.current[0]);
    expect(pages).toEqual(["1", "2", "3"]);
  });
});
