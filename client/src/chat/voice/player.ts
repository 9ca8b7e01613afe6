// One voice-note player for the whole client: a single audio element, its state as a store, and
// the conversation's word on what plays next.
import { useSyncExternalStore } from "react";
import { createListeners } from "../../foundation/session/listeners";
import { toast } from "../../foundation/ui/toast";
import type { ChatMessage } from "../model/records";
import { playFailedText } from "./texts";

export type PlaybackRate = 1 | 1.5 | 2;

export interface PlayerState {
  id: number | null;
  playing: boolean;
  positionMs: number;
  durationMs: number;
  rate: PlaybackRate;
  loading: boolean;
}

export const idleState: PlayerState = {
  id: null,
  playing: false,
  positionMs: 0,
  durationMs: 0,
  rate: 1,
  loading: false,
};

type Note = Pick<ChatMessage, "id" | "media_url" | "duration_ms">;
export type NextResolver = (groupId: number, afterId: number) => ChatMessage | null;

/** The parts of an audio element the player uses; tests hand in their own. */
export interface AudioLike extends EventTarget {
  src: string;
  currentTime: number;
  duration: number;
  playbackRate: number;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
}

export interface PlayerDeps {
  makeAudio: () => AudioLike;
  onFrame: (run: () => void) => void;
  showError: (text: string) => void;
}

const browserDeps: PlayerDeps = {
  makeAudio: () => {
    const audio = document.createElement("audio");
    audio.preload = "auto";
    return audio;
  },
  onFrame: (run) => requestAnimationFrame(run),
  showError: (text) => toast.error(text),
};

const nextRate: Record<PlaybackRate, PlaybackRate> = { 1: 1.5, 1.5: 2, 2: 1 };

export function createVoicePlayer(deps: PlayerDeps = browserDeps) {
  const listeners = createListeners();
  let state: PlayerState = idleState;
  let audio: AudioLike | null = null;
  let groupId: number | null = null;
  let request = 0;
  let resolveNext: NextResolver | null = null;

  const set = (change: Partial<PlayerState>) => {
    state = { ...state, ...change };
    listeners.notify();
  };
  const reset = () => set({ ...idleState, rate: state.rate });

  const follow = () => {
    if (!audio || !state.playing) return;
    set({ positionMs: audio.currentTime * 1000 });
    deps.onFrame(follow);
  };

  const failed = () => {
    set({ playing: false, loading: false });
    deps.showError(playFailedText);
  };

  function element(): AudioLike {
    if (audio) return audio;
    const a = deps.makeAudio();
    a.addEventListener("playing", () => {
      set({ playing: true, loading: false });
      deps.onFrame(follow);
    });
    a.addEventListener("pause", () => set({ playing: false }));
    a.addEventListener("waiting", () => set({ loading: true }));
    a.addEventListener("loadedmetadata", () => {
      if (Number.isFinite(a.duration) && a.duration > 0) set({ durationMs: a.duration * 1000 });
    });
    a.addEventListener("error", () => {
      if (state.id !== null) failed();
    });
    a.addEventListener("ended", () => {
      const ended = state.id;
      const group = groupId;
      groupId = null;
      reset();
      if (ended === null || group === null) return;
      const next = resolveNext?.(group, ended) ?? null;
      if (next && next.type === "audio" && !next.is_deleted && next.media_url) void play(next, group);
    });
    audio = a;
    return a;
  }

  async function play(message: Note, group: number, startMs?: number): Promise<void> {
    if (!message.media_url) return;
    const a = element();
    if (state.id !== message.id) {
      groupId = group;
      a.src = message.media_url;
      set({
        id: message.id,
        playing: false,
        positionMs: startMs ?? 0,
        durationMs: message.duration_ms ?? 0,
        loading: true,
      });
      if (startMs !== undefined) a.currentTime = startMs / 1000;
    } else if (startMs !== undefined) {
      a.currentTime = startMs / 1000;
      set({ positionMs: startMs });
    }
    a.playbackRate = state.rate;
    const mine = ++request;
    try {
      await a.play();
    } catch (error) {
      // A newer request or a pause cut this one short: nothing went wrong.
      if (mine !== request || (error as { name?: string } | null)?.name === "AbortError") return;
      failed();
    }
  }

  function stopPlayback(): void {
    request++;
    groupId = null;
    if (audio) {
      audio.pause();
      audio.removeAttribute("src");
      audio.load();
    }
    reset();
  }

  return {
    get: (): PlayerState => state,
    subscribe: listeners.subscribe,
    play,
    togglePlay(message: Note, group: number): Promise<void> {
      if (state.id === message.id && state.playing) {
        audio?.pause();
        return Promise.resolve();
      }
      return play(message, group);
    },
    seekFraction(message: Note, group: number, fraction: number): Promise<void> {
      const current = state.id === message.id;
      const duration = current && state.durationMs > 0 ? state.durationMs : (message.duration_ms ?? 0);
      const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
      const target = f * duration;
      if (current && audio) {
        audio.currentTime = target / 1000;
        set({ positionMs: target });
        return Promise.resolve();
      }
      return play(message, group, target);
    },
    cycleRate(): void {
      const rate = nextRate[state.rate];
      if (audio) audio.playbackRate = rate;
      set({ rate });
    },
    /** Holds the current note where it is (recording starts, the media viewer opens). */
    pause(): void {
      audio?.pause();
    },
    stopPlayback,
    stopIfPlaying(messageId: number): void {
      if (state.id === messageId) stopPlayback();
    },
    /** The conversation on screen says what follows a note; answers the unregistering function. */
    setNextResolver(resolver: NextResolver): () => void {
      resolveNext = resolver;
      return () => {
        if (resolveNext === resolver) resolveNext = null;
      };
    },
  };
}

export type VoicePlayer = ReturnType<typeof createVoicePlayer>;

export const voicePlayer: VoicePlayer = createVoicePlayer();

/** The player's state as one note sees it: idle unless it is the current note. */
export function useVoicePlayback(messageId: number, player: VoicePlayer = voicePlayer): PlayerState {
  const state = useSyncExternalStore(player.subscribe, player.get, player.get);
  return state.id === messageId ? state : idleState;
}
