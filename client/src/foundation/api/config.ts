import { version as packageVersion } from "../../../package.json";

export interface ServiceConfig {
  /** Always ends with "/". */
  apiBase: string;
  reverbKey: string;
  reverbHost: string;
  reverbPort: number;
  /** Anything but "http" means TLS. */
  reverbScheme: string;
  appVersion: string;
  termsUrl: string;
  privacyUrl: string;
}

export interface ServiceSettings {
  VITE_API_BASE?: string;
  VITE_REVERB_KEY?: string;
  VITE_REVERB_HOST?: string;
  VITE_REVERB_PORT?: string;
  VITE_REVERB_SCHEME?: string;
}

function setting(value: string | undefined, fallback: string): string {
  const v = value?.trim();
  return v ? v : fallback;
}

/** Build-time settings; without any, the local development service on loopback. */
export function serviceConfigFrom(env: ServiceSettings, appVersion: string = packageVersion): ServiceConfig {
  let apiBase = setting(env.VITE_API_BASE, "http://127.0.0.1:4010/");
  if (!apiBase.endsWith("/")) apiBase += "/";
  const port = Number(setting(env.VITE_REVERB_PORT, "4010"));
  return {
    apiBase,
    reverbKey: setting(env.VITE_REVERB_KEY, "quillmeredevkey00001"),
    reverbHost: setting(env.VITE_REVERB_HOST, "127.0.0.1"),
    reverbPort: Number.isInteger(port) && port > 0 && port < 65536 ? port : 4010,
    reverbScheme: setting(env.VITE_REVERB_SCHEME, "http"),
    appVersion,
    termsUrl: `${apiBase}terms-and-conditions`,
    privacyUrl: `${apiBase}privacy-policy`,
  };
}

export const serviceConfig: ServiceConfig = serviceConfigFrom(import.meta.env);
