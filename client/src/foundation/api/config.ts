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

/** Settings an automated run puts on the page before the client loads. */
export type ServiceOverrides = Partial<
  Pick<ServiceConfig, "apiBase" | "reverbKey" | "reverbHost" | "reverbPort" | "reverbScheme">
>;

/** Build-time settings with any test-run overrides laid over them. */
export function withOverrides(env: ServiceSettings, overrides: unknown): ServiceSettings {
  if (typeof overrides !== "object" || overrides === null) return env;
  const o = overrides as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === "string" || typeof v === "number" ? String(v) : undefined);
  return {
    VITE_API_BASE: text(o.apiBase) ?? env.VITE_API_BASE,
    VITE_REVERB_KEY: text(o.reverbKey) ?? env.VITE_REVERB_KEY,
    VITE_REVERB_HOST: text(o.reverbHost) ?? env.VITE_REVERB_HOST,
    VITE_REVERB_PORT: text(o.reverbPort) ?? env.VITE_REVERB_PORT,
    VITE_REVERB_SCHEME: text(o.reverbScheme) ?? env.VITE_REVERB_SCHEME,
  };
}

export const serviceConfig: ServiceConfig = serviceConfigFrom(
  withOverrides(
    import.meta.env,
    (globalThis as { __quillmereServiceConfig?: unknown }).__quillmereServiceConfig,
  ),
);
