import type { ComponentType } from "react";
import type { Recording } from "../outbox/entries";

/** Whether voice notes can be recorded here, and the reason shown when they cannot. */
export type VoiceSupport = { available: true } | { available: false; reason: string };

export interface VoiceRecorderProps {
  /** A finished recording, ready to go out. */
  onFinish: (recording: Recording) => void;
  /** Recording abandoned: the composer comes back with its text. */
  onCancel: () => void;
}

/**
 * The voice-note recorder as the composer uses it: checked once, then shown in place of the
 * field while recording. Without one the composer has no voice button at all.
 */
export interface VoiceRecorderSeam {
  checkSupport: () => Promise<VoiceSupport>;
  Recorder: ComponentType<VoiceRecorderProps>;
}
