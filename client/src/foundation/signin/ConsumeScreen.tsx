import { Link, useNavigate } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/errors";
import { sessionStore } from "../session/sessionStore";
import { Spinner } from "../ui/Button";
import { swapCode } from "./api";
import { redirectTarget } from "./links";
import { SignInFrame } from "./SignInFrame";

export interface ConsumeSearch {
  code?: string;
  email?: string;
  redirect?: string;
}

export function ConsumeScreen({ search }: { search: ConsumeSearch }) {
  const { code, email, redirect } = search;
  if (!code) {
    return (
      <SignInFrame>
        <h1 className="qm-signin-title">Invalid link</h1>
        <p className="qm-signin-text">This sign-in link is missing its code. Request a new one.</p>
        <Link to="/login" className="qm-link">
          Back to sign in
        </Link>
      </SignInFrame>
    );
  }
  // A new code (a second link opened while this screen shows) is a new display.
  return <Consume key={code} code={code} email={email} redirect={redirect} />;
}

function Consume({ code, email, redirect }: { code: string; email?: string; redirect?: string }) {
  const navigate = useNavigate();
  const started = useRef(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    swapCode(email || sessionStore.get().email || "", code).then(
      () => navigate({ href: redirectTarget(redirect), replace: true }),
      (error: unknown) => setFailure(errorText(error)),
    );
  }, [code, email, redirect, navigate]);

  if (failure === null) {
    return (
      <SignInFrame>
        <div className="qm-signin-busy">
          <Spinner label="Signing you in" />
          <p>Signing you in…</p>
        </div>
      </SignInFrame>
    );
  }
  return (
    <SignInFrame>
      <h1 className="qm-signin-title">Couldn't sign you in</h1>
      <p className="qm-signin-error" role="alert">
        {failure}
      </p>
      <p className="qm-signin-text">
        Sign-in links expire after 30 minutes. Request a new one and try again.
      </p>
      <Link to="/login" className="qm-link">
        Request a new link
      </Link>
    </SignInFrame>
  );
}
