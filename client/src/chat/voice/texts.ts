// The words voice notes say to the member.
import { isDesktop } from "../../desktop/bridge";

export const noMicrophoneFacilityText = "Voice notes need microphone access, which isn't available here.";
export const noAacText =
  "Voice notes need AAC audio recording, which this computer's web view doesn't support. Updating your system may help.";
export const supportFailedText = "Voice notes aren't available on this computer.";
export const noMicrophoneText = "No microphone was found. Plug one in and try again.";
export const microphoneFailedText = "Couldn't start the microphone.";
export const unplayableRecordingText = "This computer recorded an audio format other devices can’t play.";
export const recordingFailedText = "Recording failed.";
export const recordingCancelledText = "Recording was cancelled.";
export const tooShortText = "Too short — record for at least a second.";
export const startFailedText = "Couldn't start recording.";
export const saveFailedText = "Couldn't save the voice note.";
export const playFailedText = "Couldn't play that voice note.";

export const rateNotSupportedText = (rate: number) => `AAC encoding at ${rate} Hz isn't supported here.`;

export function microphonePermissionText(desktop: boolean): string {
  return desktop
    ? "Quillmere needs microphone access to record voice notes. Allow it in your system settings, then try again."
    : "Allow microphone access for this site in your browser to record voice notes.";
}

/** The microphone was refused; the text says where to allow it. */
export class MicrophonePermissionError extends Error {
  override readonly name = "MicrophonePermissionError";
  constructor(desktop: boolean = isDesktop) {
    super(microphonePermissionText(desktop));
  }
}
