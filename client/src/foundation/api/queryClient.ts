import { QueryClient } from "@tanstack/react-query";
import { ApiError } from "./errors";

const day = 24 * 60 * 60 * 1000;

/** Client errors will fail the same way again; anything else gets two more tries. */
export function shouldRetry(failureCount: number, error: unknown): boolean {
  if (error instanceof ApiError && error.status >= 400 && error.status <= 499) return false;
  return failureCount < 2;
}

/** 1 s, then 2 s, doubling, never above 30 s. */
export function retryDelay(failureIndex: number): number {
  return Math.min(1000 * 2 ** failureIndex, 30_000);
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        gcTime: day,
        retry: shouldRetry,
        retryDelay,
        refetchOnWindowFocus: true,
        refetchOnReconnect: true,
        // Periodic refetches run only while the window is visible.
        refetchIntervalInBackground: false,
        // While offline, queries and retries pause and resume when the network returns.
        networkMode: "online",
      },
      mutations: { retry: false },
    },
  });
}

export const queryClient: QueryClient = createQueryClient();
