import { copyFileSync, mkdirSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// Inter ships as TTF in @expo-google-fonts/inter. It is copied into public/fonts (not committed)
// before anything is built or served, so the style sheet's /fonts/ addresses resolve everywhere.
const interDir = dirname(createRequire(import.meta.url).resolve("@expo-google-fonts/inter/package.json"));
const fontsDir = join(dirname(fileURLToPath(import.meta.url)), "public", "fonts");
const fontFiles: Record<string, string> = {
  "Inter-Regular.ttf": "400Regular/Inter_400Regular.ttf",
  "Inter-Medium.ttf": "500Medium/Inter_500Medium.ttf",
  "Inter-SemiBold.ttf": "600SemiBold/Inter_600SemiBold.ttf",
  "Inter-Bold.ttf": "700Bold/Inter_700Bold.ttf",
  "Inter-OFL.txt": "LICENSE_FONT",
};

function sizeOf(path: string): number {
  try {
    return statSync(path).size;
  } catch {
    return -1;
  }
}

function interFonts(): Plugin {
  return {
    name: "quillmere-inter-fonts",
    configResolved() {
      mkdirSync(fontsDir, { recursive: true });
      for (const [name, source] of Object.entries(fontFiles)) {
        const from = join(interDir, source);
        const to = join(fontsDir, name);
        if (sizeOf(to) !== sizeOf(from)) copyFileSync(from, to);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), interFonts()],
  build: {
    // The host serves these files from memory; keep names predictable: module, "-", 8-character hash.
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/[name]-[hash:8][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
