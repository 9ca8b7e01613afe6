import type { z } from "zod";
import { hostFetch, platformName } from "../../desktop/bridge";
import { type LastSync, lastSync } from "../session/lastSync";
import { type SessionStore, sessionStore } from "../session/sessionStore";
import { type ServiceConfig, serviceConfig } from "./config";
import {
  ApiError,
  type FieldErrors,
  networkErrorText,
  sessionExpiredText,
  unexpectedResponseText,
} from "./errors";

export type QueryValue = string | number | boolean | null | undefined;

export interface RequestOptions<S extends z.ZodType | undefined = undefined> {
  method?: string;
  query?: Record<string, QueryValue>;
  /** Any JSON value; undefined sends no body. */
  body?: unknown;
  schema?: S;
  /** The payload is the whole body rather than its `data` member. */
  raw?: boolean;
  signal?: AbortSignal;
  /** Send the bearer token and treat 401 as the end of the session. */
  auth?: boolean;
  headers?: Record<string, string>;
}

export type Payload<S> = S extends z.ZodType ? z.output<S> : unknown;

export interface ApiClientDeps {
  config: ServiceConfig;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  session: Pick<SessionStore, "token" | "clear">;
  lastSync: Pick<LastSync, "touch">;
  platform: string;
}

export function buildUrl(apiBase: string, path: string, query?: Record<string, QueryValue>): URL {
  const url = new URL(path.startsWith("/") ? path.slice(1) : path, apiBase);
  for (const [name, value] of Object.entries(query ?? {})) {
    if (value === null || value === undefined || value === "") continue;
    url.searchParams.set(name, typeof value === "boolean" ? (value ? "1" : "0") : String(value));
  }
  return url;
}

export function buildHeaders(
  options: { headers?: Record<string, string>; hasBody: boolean; token: string | null },
  platform: string,
  appVersion: string,
): Headers {
  const headers = new Headers(options.headers);
  headers.set("Accept", "application/json");
  headers.set("App-Platform", platform);
  headers.set("App-Version", appVersion);
  if (options.hasBody) headers.set("Content-Type", "application/json");
  if (options.token !== null) headers.set("Authorization", `Bearer ${options.token}`);
  return headers;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function fieldErrors(value: unknown): FieldErrors | null {
  return isObject(value) ? (value as FieldErrors) : null;
}

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function cancelled(signal: AbortSignal | undefined, error: unknown): boolean {
  return signal?.aborted === true || (error instanceof DOMException && error.name === "AbortError");
}

export function createApiClient(deps: ApiClientDeps) {
  async function apiRequest<S extends z.ZodType | undefined = undefined>(
    path: string,
    options: RequestOptions<S> = {},
  ): Promise<Payload<S>> {
    const auth = options.auth ?? true;
    const token = auth ? deps.session.token() : null;
    const hasBody = options.body !== undefined;
    const url = buildUrl(deps.config.apiBase, path, options.query);
    const headers = buildHeaders(
      { headers: options.headers, hasBody, token },
      deps.platform,
      deps.config.appVersion,
    );

    let response: Response;
    let text: string;
    try {
      response = await deps.fetch(url.href, {
        method: options.method ?? "GET",
        headers,
        body: hasBody ? JSON.stringify(options.body) : undefined,
        signal: options.signal,
      });
      text = await response.text();
    } catch (error) {
      if (cancelled(options.signal, error)) throw error;
      throw new ApiError(0, networkErrorText);
    }
    const body = parseBody(text);

    if (response.status === 401 && auth) {
      // Only the token that was refused ends the session; a newer sign-in stays.
      if (deps.session.token() === token) deps.session.clear();
      throw new ApiError(401, sessionExpiredText, body);
    }

    const envelope = isObject(body) ? body : null;
    if (!response.ok || envelope?.success === false) {
      const message =
        typeof envelope?.message === "string" && envelope.message !== ""
          ? envelope.message
          : response.ok
            ? "Request failed"
            : `${response.status} ${response.statusText}`.trim();
      throw new ApiError(response.status, message, body, fieldErrors(envelope?.errors));
    }

    // An answer that arrives after sign-out must not leave a sync time behind.
    if (auth && deps.session.token() === token) deps.lastSync.touch();

    const payload = options.raw ? body : envelope?.data;
    if (!options.schema) return payload as Payload<S>;
    const checked = options.schema.safeParse(payload);
    if (!checked.success) throw new ApiError(response.status, unexpectedResponseText, body);
    return checked.data as Payload<S>;
  }

  type Options<S extends z.ZodType | undefined> = Omit<RequestOptions<S>, "method" | "body">;

  const api = {
    get: <S extends z.ZodType | undefined = undefined>(path: string, options?: Options<S>) =>
      apiRequest(path, { ...options, method: "GET" }),
    post: <S extends z.ZodType | undefined = undefined>(path: string, body?: unknown, options?: Options<S>) =>
      apiRequest(path, { ...options, method: "POST", body }),
    patch: <S extends z.ZodType | undefined = undefined>(
      path: string,
      body?: unknown,
      options?: Options<S>,
    ) => apiRequest(path, { ...options, method: "PATCH", body }),
    put: <S extends z.ZodType | undefined = undefined>(path: string, body?: unknown, options?: Options<S>) =>
      apiRequest(path, { ...options, method: "PUT", body }),
    delete: <S extends z.ZodType | undefined = undefined>(path: string, options?: Options<S>) =>
      apiRequest(path, { ...options, method: "DELETE" }),
  };

  return { apiRequest, api };
}

const client = createApiClient({
  config: serviceConfig,
  fetch: (url, init) => hostFetch(url, init),
  session: sessionStore,
  lastSync,
  platform: platformName,
});

export const apiRequest = client.apiRequest;
export const api = client.api;
