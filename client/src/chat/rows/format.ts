// Time stamps of message rows. The formatters are made once: a conversation formats hundreds.
import { parseTime } from "../../foundation/model/display";

const clock = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
const full = new Intl.DateTimeFormat(undefined, {
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "numeric",
  minute: "2-digit",
});

// A clock time depends only on the local hour and minute, so each is formatted once.
const clockByMinute = new Map<number, string>();

export function clockTime(text: string | null | undefined): string {
  const t = parseTime(text);
  if (!t) return "";
  const minute = t.getHours() * 60 + t.getMinutes();
  let shown = clockByMinute.get(minute);
  if (shown === undefined) {
    shown = clock.format(t);
    clockByMinute.set(minute, shown);
  }
  return shown;
}

export function fullTime(text: string | null | undefined): string {
  const t = parseTime(text);
  return t ? full.format(t) : "";
}
