// Recording a voice note: the microphone, a level meter, and either the media recorder or the
// AAC encoder feeding an MP4 writer.
import type { Recording } from "../outbox/entries";
import { AAC_BITRATE, AAC_CODEC, aacConfig, CAPTURE_RATE, type VoiceSupportResult } from "./support";
import {
  MicrophonePermissionError,
  microphoneFailedText,
  noMicrophoneText,
  rateNotSupportedText,
  recordingCancelledText,
  recordingFailedText,
  unplayableRecordingText,
} from "./texts";
import { waveformOf } from "./waveform";

export const LEVEL_INTERVAL_MS = 50;
const ANALYSER_SIZE = 1024;
const SLICE_MS = 1000;
const BLOCK_FRAMES = 4096;

export interface RecordingControl {
  /** Finishes; asking again answers the same outcome. */
  stop(): Promise<Recording>;
  /** Drops what was recorded. */
  cancel(): void;
}

type Available = Extract<VoiceSupportResult, { available: true }>;

async function openMicrophone(): Promise<MediaStream> {
  const devices = globalThis.navigator?.mediaDevices;
  if (!devices?.getUserMedia) throw new Error(microphoneFailedText);
  try {
    return await devices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
  } catch (error) {
    const name = (error as { name?: string } | null)?.name;
    if (name === "NotAllowedError" || name === "SecurityError") throw new MicrophonePermissionError();
    if (name === "NotFoundError" || name === "OverconstrainedError") throw new Error(noMicrophoneText);
    throw new Error(microphoneFailedText);
  }
}

function openContext(): AudioContext {
  try {
    return new AudioContext({ sampleRate: CAPTURE_RATE });
  } catch {
    return new AudioContext();
  }
}

const voiceFile = (parts: BlobPart[]) =>
  new File(parts, `voice-note-${Date.now()}.m4a`, { type: "audio/mp4" });

/** Starts recording; rejects with the text to show when the microphone or the encoder will not. */
export async function startRecording(
  support: Available,
  onLevel: (level: number) => void,
  onMicrophoneLost: () => void,
): Promise<RecordingControl> {
  const stream = await openMicrophone();
  let context: AudioContext | null = null;
  let source: MediaStreamAudioSourceNode | null = null;
  let meter: ReturnType<typeof setInterval> | undefined;
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    clearInterval(meter);
    for (const track of stream.getTracks()) track.stop();
    source?.disconnect();
    void context?.close().catch(() => {});
  };

  const levels: number[] = [];
  try {
    context = openContext();
    if (context.state === "suspended") await context.resume();
    source = context.createMediaStreamSource(stream);
    const analyser = context.createAnalyser();
    analyser.fftSize = ANALYSER_SIZE;
    source.connect(analyser);
    const samples = new Float32Array(ANALYSER_SIZE);
    meter = setInterval(() => {
      analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const s of samples) sum += s * s;
      const rms = Math.sqrt(sum / samples.length);
      levels.push(rms);
      onLevel(Math.min(1, 4 * rms));
    }, LEVEL_INTERVAL_MS);

    const finish = (file: Blob, lengthMs: number): Recording => ({
      file,
      durationMs: Math.round(lengthMs),
      waveform: waveformOf(levels, 64),
    });
    const capture =
      support.path === "mediarecorder"
        ? recorderCapture(stream, support.mimeType, release)
        : await encoderCapture(context, source, release);

    for (const track of stream.getAudioTracks()) {
      track.addEventListener("ended", () => {
        if (released) return;
        capture.halt();
        release();
        onMicrophoneLost();
      });
    }

    let outcome: Promise<Recording> | null = null;
    return {
      stop() {
        outcome ??= capture.finish().then(({ file, lengthMs }) => finish(file, lengthMs));
        return outcome;
      },
      cancel() {
        capture.drop();
        release();
      },
    };
  } catch (error) {
    release();
    throw error;
  }
}

interface Capture {
  /** Stops taking sound in, keeping what was taken. */
  halt(): void;
  finish(): Promise<{ file: Blob; lengthMs: number }>;
  drop(): void;
}

const WEB_FORMATS = /webm|opus|ogg/i;

function recorderCapture(stream: MediaStream, mimeType: string, release: () => void): Capture {
  const recorder = new MediaRecorder(stream, { mimeType, audioBitsPerSecond: AAC_BITRATE });
  const slices: Blob[] = [];
  let failed = false;
  let stoppedAt: number | null = null;
  const stopped = new Promise<void>((resolve) => {
    recorder.addEventListener("stop", () => resolve());
  });
  recorder.addEventListener("dataavailable", (e) => {
    if (e.data.size > 0) slices.push(e.data);
  });
  recorder.addEventListener("error", () => {
    failed = true;
    release();
  });
  const halt = () => {
    stoppedAt ??= Date.now();
    if (recorder.state !== "inactive") recorder.stop();
  };
  recorder.start(SLICE_MS);
  const startedAt = Date.now();
  return {
    halt,
    async finish() {
      halt();
      release();
      if (!failed) await stopped;
      if (failed) throw new Error(recordingFailedText);
      const type = recorder.mimeType || slices[0]?.type || "";
      if (WEB_FORMATS.test(type) || WEB_FORMATS.test(slices[0]?.type ?? "")) {
        throw new Error(unplayableRecordingText);
      }
      return { file: voiceFile(slices), lengthMs: (stoppedAt ?? Date.now()) - startedAt };
    },
    drop() {
      halt();
      slices.length = 0;
    },
  };
}

async function encoderCapture(
  context: AudioContext,
  source: MediaStreamAudioSourceNode,
  release: () => void,
): Promise<Capture> {
  const rate = context.sampleRate;
  const config = { ...aacConfig(rate), codec: AAC_CODEC };
  const accepted = await AudioEncoder.isConfigSupported(config).then(
    (r) => r.supported === true,
    () => false,
  );
  if (!accepted) throw new Error(rateNotSupportedText(rate));

  const writer = await aacMp4Writer();
  let encoderError: unknown = null;
  const encoder = new AudioEncoder({
    output: (chunk, meta) => writer.add(chunk, meta),
    error: (error) => {
      encoderError = error;
    },
  });
  encoder.configure(config);

  // The script processor is old but runs everywhere the encoder does, with no module to load.
  const processor = context.createScriptProcessor(BLOCK_FRAMES, 1, 1);
  let frames = 0;
  let capturing = true;
  let cancelled = false;
  processor.onaudioprocess = (event) => {
    if (!capturing || encoder.state !== "configured") return;
    const block = event.inputBuffer.getChannelData(0).slice();
    const data = new AudioData({
      format: "f32-planar",
      sampleRate: rate,
      numberOfFrames: block.length,
      numberOfChannels: 1,
      timestamp: Math.round((frames * 1_000_000) / rate),
      data: block,
    });
    frames += block.length;
    encoder.encode(data);
    data.close();
  };
  source.connect(processor);
  processor.connect(context.destination);

  const halt = () => {
    if (!capturing) return;
    capturing = false;
    processor.onaudioprocess = null;
    processor.disconnect();
  };
  return {
    halt,
    async finish() {
      halt();
      release();
      if (cancelled) throw new Error(recordingCancelledText);
      if (encoder.state === "configured") await encoder.flush().catch((e) => (encoderError ??= e));
      if (encoder.state !== "closed") encoder.close();
      if (encoderError) throw encoderError;
      return { file: voiceFile([await writer.finish()]), lengthMs: (frames / rate) * 1000 };
    },
    drop() {
      cancelled = true;
      halt();
      if (encoder.state !== "closed") encoder.close();
      writer.drop();
    },
  };
}

/** Where encoded AAC goes: one audio track in an MP4 whose movie header comes first. */
export interface AacMp4Writer {
  add(chunk: EncodedAudioChunk, meta?: EncodedAudioChunkMetadata): void;
  finish(): Promise<ArrayBuffer>;
  drop(): void;
}

export async function aacMp4Writer(): Promise<AacMp4Writer> {
  // The MP4 writer loads only for recordings that need it.
  const { BufferTarget, EncodedAudioPacketSource, EncodedPacket, Mp4OutputFormat, Output } = await import(
    "mediabunny"
  );
  const target = new BufferTarget();
  const output = new Output({ format: new Mp4OutputFormat({ fastStart: "in-memory" }), target });
  const track = new EncodedAudioPacketSource("aac");
  output.addAudioTrack(track);
  await output.start();
  // Packets go in one at a time and in order, as the writer wants them.
  let written: Promise<void> = Promise.resolve();
  return {
    add(chunk, meta) {
      const packet = EncodedPacket.fromEncodedChunk(chunk);
      written = written.then(() => track.add(packet, meta));
    },
    async finish() {
      await written;
      await output.finalize();
      if (!target.buffer) throw new Error(recordingFailedText);
      return target.buffer;
    },
    drop() {
      void output.cancel().catch(() => {});
    },
  };
}
