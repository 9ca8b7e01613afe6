import { useEffect, useRef, useState } from "react";
import { errorText } from "../../foundation/api/errors";
import { Button } from "../../foundation/ui/Button";
import { Dialog } from "../../foundation/ui/Dialog";
import {
  canSubmitReport,
  type Report,
  type ReportReason,
  type ReportTarget,
  reportContent,
  reportOf,
  reportReasons,
} from "./reportContent";
import "./moderation.css";

export const reportTextLimit = 1000;
/** How long a closed dialog keeps its choices: the closing animation still shows them. */
const resetDelayMs = 200;

export interface ReportDialogProps {
  /** Open while set. */
  target: ReportTarget | null;
  onClose: () => void;
  send?: (report: Report) => Promise<void>;
}

type Sending =
  { state: "idle" } | { state: "sending" } | { state: "sent" } | { state: "failed"; error: string };

export function ReportDialog({ target, onClose, send = reportContent }: ReportDialogProps) {
  const [reason, setReason] = useState<ReportReason | null>(null);
  const [text, setText] = useState("");
  const [sending, setSending] = useState<Sending>({ state: "idle" });
  const open = target !== null;
  const shown = useRef(target);
  if (target) shown.current = target;

  // Forget everything a moment after closing, so the next report starts empty.
  useEffect(() => {
    if (open) return;
    const timer = setTimeout(() => {
      setReason(null);
      setText("");
      setSending({ state: "idle" });
    }, resetDelayMs);
    return () => clearTimeout(timer);
  }, [open]);

  const label = shown.current?.label;
  const title = label ? `Report ${label}` : "Report content";

  async function submit() {
    const to = shown.current;
    if (!to || !reason || !canSubmitReport(reason, text) || sending.state === "sending") return;
    setSending({ state: "sending" });
    try {
      await send(reportOf(to, reason, text));
      setSending({ state: "sent" });
    } catch (error) {
      setSending({ state: "failed", error: errorText(error, "Could not send the report.") });
    }
  }

  return (
    <Dialog open={open} onClose={onClose} title={title} width={480}>
      {sending.state === "sent" ? (
        <div className="qm-report-thanks" role="status">
          <p className="qm-report-thanks-title">Thanks for letting us know</p>
          <p className="qm-report-thanks-body">Our moderators will take a look.</p>
          <div className="qm-confirm-actions">
            <Button onClick={onClose} data-autofocus>
              Done
            </Button>
          </div>
        </div>
      ) : (
        <div className="qm-report-form">
          <fieldset className="qm-report-fieldset">
            <legend className="qm-report-question">Why are you reporting this?</legend>
            <div className="qm-report-reasons">
              {reportReasons.map((r, i) => (
                <button
                  key={r.code}
                  type="button"
                  className="qm-report-reason"
                  aria-pressed={reason === r.code}
                  data-autofocus={i === 0 || undefined}
                  onClick={() => setReason(r.code)}
                >
                  {r.label}
                </button>
              ))}
            </div>
          </fieldset>
          <textarea
            className="qm-textarea qm-report-text"
            aria-label="Details"
            maxLength={reportTextLimit}
            placeholder={reason === "other" ? "Tell us what's wrong (required)" : "Add details (optional)"}
            value={text}
            onChange={(e) => setText(e.target.value.slice(0, reportTextLimit))}
          />
          {sending.state === "failed" && (
            <p className="qm-report-error" role="alert">
              {sending.error}
            </p>
          )}
          <div className="qm-confirm-actions">
            <Button variant="secondary" onClick={onClose}>
              Cancel
            </Button>
            <Button
              variant="danger"
              busy={sending.state === "sending"}
              disabled={!canSubmitReport(reason, text)}
              onClick={() => void submit()}
            >
              Submit report
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
