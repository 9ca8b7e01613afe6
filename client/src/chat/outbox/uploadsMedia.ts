// The upload side the running client uses.
import { pictureSize } from "../uploads/pictures";
import { uploadFile } from "../uploads/upload";
import { checkVideoFormat, probeVideo, VideoFormatError } from "../uploads/video";
import type { MediaDeps } from "./media";

export const uploadsMedia: MediaDeps = {
  uploadFile,
  pictureSize: (file) => pictureSize(file),
  checkVideoFormat,
  probeVideo: (file) => probeVideo(file),
  isVideoFormatError: (error: unknown): error is Error => error instanceof VideoFormatError,
};
