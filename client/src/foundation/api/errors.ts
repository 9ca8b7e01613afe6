export type FieldErrors = Record<string, string[] | string>;

/** Every failure of a service call, with a message fit to show to the member. */
export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly status: number;
  readonly body: unknown;
  readonly errors: FieldErrors | null;

  constructor(status: number, message: string, body: unknown = null, errors: FieldErrors | null = null) {
    super(message);
    this.status = status;
    this.body = body;
    this.errors = errors;
  }

  get isUnauthorized(): boolean {
    return this.status === 401;
  }

  get isNetwork(): boolean {
    return this.status === 0;
  }

  /** The first validation message, in the service's field order, else the message. */
  get firstError(): string {
    for (const value of Object.values(this.errors ?? {})) {
      const texts = Array.isArray(value) ? value : [value];
      const text = texts.find((t) => typeof t === "string" && t !== "");
      if (text) return text;
    }
    return this.message;
  }
}

export const networkErrorText = "Network error. Check your connection.";
export const sessionExpiredText = "Your session has expired. Please sign in again.";
export const unexpectedResponseText = "Unexpected response from server.";

/** The text a screen shows for a failure. */
export function errorText(error: unknown, fallback = "Something went wrong."): string {
  if (error instanceof ApiError) return error.firstError;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
