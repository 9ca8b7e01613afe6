import { createPortal } from "react-dom";
import { useStore } from "../session/useStore";
import { dismissToast, toastStore } from "./toast";

/** The toasts, newest last, at the bottom centre above everything else. */
export function ToastStack() {
  const toasts = useStore(toastStore, toastStore.get);
  if (toasts.length === 0) return null;
  return createPortal(
    <div className="qm-toasts">
      {toasts.map((t) => (
        <div
          key={t.id}
          className={`qm-toast qm-toast-${t.kind}`}
          role={t.kind === "error" ? "alert" : "status"}
        >
          <button type="button" className="qm-toast-message" onClick={() => dismissToast(t.id)}>
            {t.message}
          </button>
          {t.action && (
            <button
              type="button"
              className="qm-toast-action"
              onClick={() => {
                const run = t.action?.run;
                dismissToast(t.id);
                run?.();
              }}
            >
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>,
    document.body,
  );
}
