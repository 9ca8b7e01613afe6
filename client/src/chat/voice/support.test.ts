import { describe, expect, it } from "vitest";
import { type Capabilities, decideSupport } from "./support";
import { noAacText, noMicrophoneFacilityText, supportFailedText } from "./texts";

const chromium =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36";
const edge = "Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Safari/537.36 Edg/140.0";
const webkit =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

const recorder =
  (...types: string[]) =>
  (t: string) =>
    types.includes(t);
const encoder = (ok: boolean) => async () => ok;

function caps(over: Partial<Capabilities>): () => Capabilities {
  return () => ({
    microphone: true,
    recorderSupports: null,
    encoderSupports: null,
    userAgent: webkit,
    ...over,
  });
}

describe("voice support", () => {
  it.each<[string, Partial<Capabilities>, unknown]>([
    [
      "no microphone",
      { microphone: false, encoderSupports: encoder(true) },
      { available: false, reason: noMicrophoneFacilityText },
    ],
    [
      "recorder with the bare codec type",
      {
        recorderSupports: recorder("audio/mp4;codecs=mp4a.40.2", 'audio/mp4;codecs="mp4a.40.2"'),
        encoderSupports: encoder(true),
      },
      { available: true, path: "mediarecorder", mimeType: "audio/mp4;codecs=mp4a.40.2" },
    ],
    [
      "recorder with the quoted codec type",
      { recorderSupports: recorder('audio/mp4;codecs="mp4a.40.2"') },
      { available: true, path: "mediarecorder", mimeType: 'audio/mp4;codecs="mp4a.40.2"' },
    ],
    [
      "encoder when the recorder cannot name AAC",
      {
        recorderSupports: recorder("audio/mp4", "audio/webm"),
        encoderSupports: encoder(true),
        userAgent: chromium,
      },
      { available: true, path: "webcodecs" },
    ],
    [
      "plain audio/mp4 outside Chromium",
      { recorderSupports: recorder("audio/mp4"), encoderSupports: encoder(false) },
      { available: true, path: "mediarecorder", mimeType: "audio/mp4" },
    ],
    [
      "plain audio/mp4 in Chromium",
      { recorderSupports: recorder("audio/mp4"), userAgent: chromium },
      { available: false, reason: noAacText },
    ],
    [
      "plain audio/mp4 in Edge",
      { recorderSupports: recorder("audio/mp4"), userAgent: edge },
      { available: false, reason: noAacText },
    ],
    [
      "only WebM",
      { recorderSupports: recorder("audio/webm"), encoderSupports: encoder(false) },
      { available: false, reason: noAacText },
    ],
    ["nothing at all", {}, { available: false, reason: noAacText }],
    [
      "a recorder test that throws",
      {
        recorderSupports: () => {
          throw new Error("boom");
        },
      },
      { available: false, reason: supportFailedText },
    ],
    [
      "an encoder test that rejects",
      { encoderSupports: () => Promise.reject(new Error("boom")) },
      { available: false, reason: supportFailedText },
    ],
  ])("%s", async (_, over, expected) => {
    await expect(decideSupport(caps(over))).resolves.toEqual(expected);
  });

  it("asks the encoder about AAC-LC, one channel, 64 kbit/s at 48 kHz", async () => {
    const asked: unknown[] = [];
    await decideSupport(
      caps({
        encoderSupports: async (c) => {
          asked.push(c);
          return false;
        },
      }),
    );
    expect(asked).toEqual([{ codec: "mp4a.40.2", sampleRate: 48_000, numberOfChannels: 1, bitrate: 64_000 }]);
  });
});
