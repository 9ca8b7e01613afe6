// Whether this web view can record a voice note other devices can play, and how.
import { noAacText, noMicrophoneFacilityText, supportFailedText } from "./texts";

export type VoiceSupportResult =
  | { available: true; path: "mediarecorder"; mimeType: string }
  | { available: true; path: "webcodecs" }
  | { available: false; reason: string };

export const AAC_CODEC = "mp4a.40.2";
export const AAC_BITRATE = 64_000;
export const CAPTURE_RATE = 44_100;
const PROBE_RATE = 48_000;
const RECORDER_TYPES = ["audio/mp4;codecs=mp4a.40.2", 'audio/mp4;codecs="mp4a.40.2"'];

export const aacConfig = (sampleRate: number) => ({
  codec: AAC_CODEC,
  sampleRate,
  numberOfChannels: 1,
  bitrate: AAC_BITRATE,
});

/** What the web view offers; tests describe their own. */
export interface Capabilities {
  microphone: boolean;
  /** The media recorder's type test, or null without a media recorder. */
  recorderSupports: ((type: string) => boolean) | null;
  /** The AAC encoder's config test, or null without an audio encoder. */
  encoderSupports: ((config: ReturnType<typeof aacConfig>) => Promise<boolean>) | null;
  userAgent: string;
}

export function browserCapabilities(): Capabilities {
  const g = globalThis as typeof globalThis & {
    MediaRecorder?: { isTypeSupported(type: string): boolean };
    AudioEncoder?: { isConfigSupported(config: object): Promise<{ supported?: boolean }> };
  };
  const recorder = g.MediaRecorder;
  const encoder = g.AudioEncoder;
  return {
    microphone: typeof g.navigator?.mediaDevices?.getUserMedia === "function",
    recorderSupports: recorder ? (type) => recorder.isTypeSupported(type) : null,
    encoderSupports: encoder
      ? async (config) => (await encoder.isConfigSupported(config)).supported === true
      : null,
    userAgent: g.navigator?.userAgent ?? "",
  };
}

// Chromium's recorder claims plain "audio/mp4" and then writes Opus into it.
const chromiumFamily = (agent: string) => /Chrome|Chromium|Edg\//.test(agent);

export async function decideSupport(caps: () => Capabilities): Promise<VoiceSupportResult> {
  try {
    const c = caps();
    if (!c.microphone) return { available: false, reason: noMicrophoneFacilityText };
    if (c.recorderSupports) {
      for (const type of RECORDER_TYPES) {
        if (c.recorderSupports(type)) return { available: true, path: "mediarecorder", mimeType: type };
      }
    }
    if (c.encoderSupports && (await c.encoderSupports(aacConfig(PROBE_RATE)))) {
      return { available: true, path: "webcodecs" };
    }
    if (c.recorderSupports && !chromiumFamily(c.userAgent) && c.recorderSupports("audio/mp4")) {
      return { available: true, path: "mediarecorder", mimeType: "audio/mp4" };
    }
    return { available: false, reason: noAacText };
  } catch {
    return { available: false, reason: supportFailedText };
  }
}

let decided: Promise<VoiceSupportResult> | null = null;

/** Decided once per run: the answer cannot change while the program runs. */
export function voiceSupport(): Promise<VoiceSupportResult> {
  decided ??= decideSupport(browserCapabilities);
  return decided;
}
