import { copyFileSync, mkdirSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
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

// What the first screen loads: the entry script, its static imports and their style sheets.
function initialRouteSize(): Plugin {
  return {
    name: "quillmere-initial-route-size",
    apply: "build",
    generateBundle(_options, bundle) {
      const entry = Object.values(bundle).find((c) => c.type === "chunk" && c.isEntry);
      if (entry?.type !== "chunk") return;
      const files = new Set<string>();
      const visit = (name: string) => {
        const chunk = bundle[name];
        if (!chunk || files.has(name)) return;
        files.add(name);
        if (chunk.type !== "chunk") return;
        for (const css of chunk.viteMetadata?.importedCss ?? []) files.add(css);
        for (const dep of chunk.imports) visit(dep);
      };
      visit(entry.fileName);
      let gzip = 0;
      for (const name of files) {
        const item = bundle[name];
        if (!item) continue;
        gzip += gzipSync(item.type === "chunk" ? item.code : item.source).length;
      }
      console.log(`initial route: ${(gzip / 1024).toFixed(1)} KB gzip (${files.size} files)`);
    },
  };
}

export default defineConfig({
  plugins: [react(), interFonts(), initialRouteSize()],
  build: {
    // The host serves these files from memory; keep names predictable: module, "-", 8-character hash.
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // Feature screens, the signed-in shell, zod and pusher-js load in chunks of their own; the first
    // script (react-dom is most of it) warns above 400 KB, and the initial route's gzip size is printed.
    chunkSizeWarningLimit: 400,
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
