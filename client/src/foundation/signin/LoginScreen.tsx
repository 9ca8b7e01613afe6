import { useMutation } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { type FormEvent, useCallback, useRef, useState } from "react";
import { isDesktop } from "../../desktop/bridge";
import { serviceConfig } from "../api/config";
import { errorText } from "../api/errors";
import { Button } from "../ui/Button";
import { FormField, TextInput } from "../ui/controls";
import { sendMagicLink, swapCode } from "./api";
import { parseSignInInput, redirectTarget, signInAddress } from "./links";
import { SignInFrame } from "./SignInFrame";

export const pasteNothingText = "Paste the link from your email, or the code it contains.";

/**
 * Runs one request at a time: a press while the last one is in flight does nothing. The
 * mutation's own pending flag only changes on the next render, after a double click's second
 * press has already gone through.
 */
function useOneAtATime() {
  const busy = useRef(false);
  return useCallback((run: () => Promise<unknown>) => {
    if (busy.current) return;
    busy.current = true;
    run()
      .catch(() => {}) // the mutation keeps the error for the screen
      .finally(() => {
        busy.current = false;
      });
  }, []);
}

export function LoginScreen({ redirect }: { redirect?: string }) {
  const navigate = useNavigate();
  const [step, setStep] = useState<"email" | "inbox">("email");
  const [email, setEmail] = useState("");
  const [pasted, setPasted] = useState("");
  const [sentTo, setSentTo] = useState("");
  const send = useMutation({ mutationFn: (address: string) => sendMagicLink(address) });
  const resend = useMutation({ mutationFn: (address: string) => sendMagicLink(address) });
  const swap = useMutation({
    mutationFn: async (text: string) => {
      const input = parseSignInInput(text);
      if (!input) throw new Error(pasteNothingText);
      return swapCode(input.email ?? sentTo, input.code);
    },
    onSuccess: () => navigate({ href: redirectTarget(redirect), replace: true }),
  });

  const sending = useOneAtATime();
  const swapping = useOneAtATime();
  const resending = useOneAtATime();

  const address = signInAddress(email);

  function submitEmail(e: FormEvent) {
    e.preventDefault();
    if (address === null) return;
    sending(() =>
      send.mutateAsync(address).then(() => {
        setSentTo(address);
        setStep("inbox");
      }),
    );
  }

  function submitCode(e: FormEvent) {
    e.preventDefault();
    if (pasted.trim() === "") return;
    swapping(() => swap.mutateAsync(pasted));
  }

  function differentEmail() {
    send.reset();
    resend.reset();
    swap.reset();
    setStep("email");
  }

  if (step === "email") {
    return (
      <SignInFrame>
        <h1 className="qm-signin-title">Sign in to Quillmere</h1>
        <p className="qm-signin-text">
          Enter your email and we'll send you a link to sign in. There's no password to remember.
        </p>
        <form onSubmit={submitEmail} noValidate>
          <FormField label="Email address" error={send.isError ? errorText(send.error) : undefined}>
            <TextInput
              type="email"
              autoFocus
              autoComplete="email"
              placeholder="you@company.com"
              value={email}
              onChange={(e) => {
                setEmail(e.target.value);
                // The message was about what the field held before.
                if (send.isError) send.reset();
              }}
            />
          </FormField>
          <Button
            type="submit"
            disabled={address === null}
            busy={send.isPending}
            className="qm-signin-submit"
          >
            Send magic link
          </Button>
        </form>
        <p className="qm-signin-note">
          First time here? Use the same box. Your account is created when you open the link.
        </p>
      </SignInFrame>
    );
  }

  return (
    <SignInFrame>
      <div className="qm-signin-mail-icon" aria-hidden="true">
        <svg viewBox="0 0 24 24" width="32" height="32" aria-hidden="true">
          <rect
            x="3"
            y="5"
            width="18"
            height="14"
            rx="2"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.8"
          />
          <path d="M3.5 6.5 12 13l8.5-6.5" fill="none" stroke="currentColor" strokeWidth="1.8" />
        </svg>
      </div>
      <h1 className="qm-signin-title">Check your inbox</h1>
      <p className="qm-signin-text">
        We've sent a sign-in link to <b>{sentTo}</b>.
        {isDesktop
          ? ' Click it and choose "Open Quillmere" when your browser asks. If that doesn\'t work, paste the code from the email below.'
          : " Open it on this device to finish signing in."}
      </p>
      <form onSubmit={submitCode} noValidate>
        <FormField
          label={isDesktop ? "Sign-in code (or the full link)" : "Or paste the link or code here"}
          error={swap.isError ? errorText(swap.error) : undefined}
        >
          <TextInput
            autoFocus
            spellCheck={false}
            autoComplete="off"
            autoCapitalize="off"
            placeholder={`${serviceConfig.apiBase}magic-link/consume?code=…`}
            value={pasted}
            onChange={(e) => {
              setPasted(e.target.value);
              if (swap.isError) swap.reset();
            }}
          />
        </FormField>
        <Button
          type="submit"
          disabled={pasted.trim() === ""}
          busy={swap.isPending}
          className="qm-signin-submit"
        >
          Sign in
        </Button>
      </form>
      <div className="qm-signin-links">
        <button type="button" className="qm-link-button" onClick={differentEmail}>
          Use a different email
        </button>
        <button
          type="button"
          className="qm-link-button"
          disabled={resend.isPending}
          onClick={() => resending(() => resend.mutateAsync(sentTo))}
        >
          {resend.isPending ? "Sending…" : "Resend link"}
        </button>
      </div>
      {resend.isError && <p className="qm-field-error">{errorText(resend.error)}</p>}
    </SignInFrame>
  );
}
