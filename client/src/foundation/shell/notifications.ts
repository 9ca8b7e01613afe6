import type { QueryClient } from "@tanstack/react-query";
import { api } from "../api/request";

/** Marks the notification a link came from as read; never delays or fails the caller. */
export function markNotificationRead(
  id: string | undefined,
  queries: Pick<QueryClient, "invalidateQueries">,
): void {
  if (!id?.trim()) return;
  api.patch(`api/notifications/${encodeURIComponent(id)}`, { status: 1 }).then(
    () => {
      void queries.invalidateQueries({ queryKey: ["me"] });
      void queries.invalidateQueries({ queryKey: ["notifications"] });
    },
    () => {},
  );
}
