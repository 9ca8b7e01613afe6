import { vi } from "vitest";

/** A member whose profile is complete, so the frame stays on the page asked for. */
export const completeMember = {
  id: 7,
  name: "Ana Lind",
  email: "ana@example.com",
  profile_complete: true,
  accept_terms_and_privacy: true,
};

/**
 * Answers the service's requests from a table of path → `data`; anything else is a 404. Every
 * answer is built fresh, since a response body can be read only once.
 */
export function fakeService(routes: Record<string, unknown>) {
  return vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
    const path = new URL(String(input)).pathname.replace(/^\//, "");
    if (!(path in routes)) return new Response(JSON.stringify({ success: false }), { status: 404 });
    return new Response(JSON.stringify({ success: true, data: routes[path] }), { status: 200 });
  });
}
