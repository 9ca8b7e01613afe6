import type { ReactNode } from "react";
import { isDesktop } from "../../desktop/bridge";
import "./signin.css";

/** The card both sign-in screens sit in. */
export function SignInFrame({ children }: { children: ReactNode }) {
  return (
    <div className="qm-signin">
      {isDesktop && <div className="qm-signin-drag" data-drag-region="true" />}
      <div className="qm-signin-card">
        <div className="qm-signin-logo">
          <img src="/crown.svg" alt="" height={28} />
          <span>Quillmere</span>
        </div>
        {children}
      </div>
    </div>
  );
}
