// What the composer and the signed-in frame take from voice notes.
import { useEffect } from "react";
import type { BackgroundService } from "../../foundation/shell/parts";
import type { VoiceRecorderSeam } from "../composer/voice";
import { setPlaybackStopper } from "../timeline/writes";
import { voicePlayer } from "./player";
import { RecorderStrip } from "./RecorderStrip";
import { voiceSupport } from "./support";

export const voiceRecorder: VoiceRecorderSeam = {
  checkSupport: voiceSupport,
  Recorder: RecorderStrip,
};

/** A deleted note stops playing wherever it was deleted from. */
export const voicePlaybackService: BackgroundService = {
  name: "stop deleted voice notes",
  useService: () =>
    useEffect(() => {
      setPlaybackStopper((id) => voicePlayer.stopIfPlaying(id));
      return () => setPlaybackStopper(null);
    }, []),
};
