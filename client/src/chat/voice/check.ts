// The last look at a recording before it goes: other members' devices play AAC in MP4 only.
import { blobSource, findMoov, readTracks } from "../uploads/video";
import { unplayableRecordingText } from "./texts";

const AAC_OBJECT_TYPES = [64, 102, 103, 104];

export class RecordingFormatError extends Error {
  override readonly name = "RecordingFormatError";
  constructor() {
    super(unplayableRecordingText);
  }
}

/** Raises RecordingFormatError unless the file is an MP4 holding exactly one AAC track. */
export async function checkRecording(file: Blob): Promise<void> {
  const moov = await findMoov(blobSource(file));
  const tracks = moov ? readTracks(moov) : [];
  const [only] = tracks;
  const playable =
    tracks.length === 1 &&
    only.kind === "audio" &&
    only.fourcc === "mp4a" &&
    (only.objectType === null || AAC_OBJECT_TYPES.includes(only.objectType));
  if (!playable) throw new RecordingFormatError();
}
