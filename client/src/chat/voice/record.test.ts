import { Blob as NodeBlob } from "node:buffer";
import { afterEach, describe, expect, it, vi } from "vitest";
import { checkRecording } from "./check";
import { aacMp4Writer } from "./record";

/** What the AAC encoder hands out: a frame of bytes with its time. */
class FakeChunk {
  constructor(
    readonly type: "key" | "delta",
    readonly timestamp: number,
    readonly duration: number,
    private readonly data: Uint8Array,
  ) {}
  get byteLength() {
    return this.data.length;
  }
  copyTo(into: Uint8Array) {
    into.set(this.data);
  }
}

const RATE = 44_100;
// AAC-LC, 44.1 kHz, one channel.
const decoderConfig = {
  codec: "mp4a.40.2",
  sampleRate: RATE,
  numberOfChannels: 1,
  description: Uint8Array.of(0x12, 0x08),
};

function topBoxes(bytes: Uint8Array): string[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out: string[] = [];
  for (let at = 0; at + 8 <= bytes.length; ) {
    const size = view.getUint32(at);
    out.push(String.fromCharCode(...bytes.subarray(at + 4, at + 8)));
    if (size < 8) break;
    at += size;
  }
  return out;
}

afterEach(() => vi.unstubAllGlobals());

describe("AAC to MP4", () => {
  it("writes one AAC track with the movie header before the media, which the send check takes", async () => {
    vi.stubGlobal("EncodedAudioChunk", FakeChunk);
    vi.stubGlobal("EncodedVideoChunk", class {});
    const writer = await aacMp4Writer();
    const frame = (1024 * 1_000_000) / RATE;
    for (let i = 0; i < 43; i++) {
      const chunk = new FakeChunk(
        "key",
        Math.round(i * frame),
        Math.round(frame),
        new Uint8Array(120).fill(i),
      );
      writer.add(chunk as unknown as EncodedAudioChunk, i === 0 ? { decoderConfig } : undefined);
    }
    const bytes = new Uint8Array(await writer.finish());
    const boxes = topBoxes(bytes);
    expect(boxes.indexOf("moov")).toBeGreaterThan(-1);
    expect(boxes.indexOf("moov")).toBeLessThan(boxes.indexOf("mdat"));
    await expect(checkRecording(new NodeBlob([bytes]) as unknown as Blob)).resolves.toBeUndefined();
  });
});
