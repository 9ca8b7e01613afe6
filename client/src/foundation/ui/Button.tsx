import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "secondary" | "outline" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg" | "icon";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Shows a spinner before the label and refuses clicks. */
  busy?: boolean;
}

export function Button({
  variant = "primary",
  size = "md",
  busy = false,
  disabled,
  className,
  children,
  type = "button",
  ...rest
}: ButtonProps) {
  return (
    <button
      {...rest}
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={["qm-button", `qm-button-${variant}`, `qm-button-${size}`, className]
        .filter(Boolean)
        .join(" ")}
    >
      {busy && <span className="qm-spinner qm-spinner-inline" aria-hidden="true" />}
      {children}
    </button>
  );
}

export function Spinner({ label = "Loading", className }: { label?: string; className?: string }) {
  return (
    <span role="status" aria-label={label} className={["qm-spinner", className].filter(Boolean).join(" ")} />
  );
}

/** A spinner with room above and below, in place of a page still loading. */
export function PageSpinner() {
  return (
    <div className="qm-page-spinner">
      <Spinner />
    </div>
  );
}
