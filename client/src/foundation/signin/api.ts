import { api } from "../api/request";
import type { CurrentUser } from "../model/records";
import { type SessionStore, sessionStore } from "../session/sessionStore";

/** Asks the service to mail a sign-in link. */
export async function sendMagicLink(email: string): Promise<void> {
  await api.post("api/auth/send-magic-link", { email }, { auth: false });
}

/** Swaps a sign-in code for a token and signs in with the answer's token and e-mail. */
export async function swapCode(
  email: string,
  code: string,
  session: Pick<SessionStore, "signIn"> = sessionStore,
): Promise<CurrentUser> {
  // The records reader (and zod with it) stays out of the first script: it loads only here.
  const { SignInResult } = await import("../model/records");
  const result = await api.post(
    "api/auth/swap-code-for-token",
    { email, code },
    {
      auth: false,
      schema: SignInResult,
    },
  );
  session.signIn(result.token, result.user.email);
  return result.user;
}
