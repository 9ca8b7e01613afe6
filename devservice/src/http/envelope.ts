import type { Context } from 'hono';
import type { ContentfulStatusCode } from 'hono/utils/http-status';

export type FieldErrors = Record<string, string[]>;

/** A failure that the error handler turns into the service's error envelope. */
export class HttpError extends Error {
  constructor(
    readonly status: ContentfulStatusCode,
    message: string,
    readonly errors?: FieldErrors,
  ) {
    super(message);
  }
}

export const notFound = (what = 'Resource') => new HttpError(404, `${what} not found.`);
export const forbidden = (message = 'You are not allowed to do this.') => new HttpError(403, message);

export function validationError(errors: FieldErrors): HttpError {
  const first = Object.values(errors)[0]?.[0] ?? 'The given data was invalid.';
  return new HttpError(422, first, errors);
}

export function ok(c: Context, data: unknown, message = 'OK', status: ContentfulStatusCode = 200) {
  return c.json({ success: true, message, data }, status);
}

export function failure(c: Context, status: ContentfulStatusCode, message: string, errors?: FieldErrors) {
  return c.json(errors ? { success: false, message, errors } : { success: false, message }, status);
}

export interface Paging {
  page: number;
  perPage: number;
  offset: number;
}

export interface PageEnvelope<T> {
  data: T[];
  current_page: number;
  last_page: number;
  per_page: number;
  total: number;
}

export function pageEnvelope<T>(items: T[], total: number, paging: Paging): PageEnvelope<T> {
  return {
    data: items,
    current_page: paging.page,
    last_page: Math.max(1, Math.ceil(total / paging.perPage)),
    per_page: paging.perPage,
    total,
  };
}
