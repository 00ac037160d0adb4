/// <reference types="vitest/config" />
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants as zlib } from "node:zlib";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

// The native build embeds every file of the output folder and the window's content policy admits one
// script and one style sheet, so anything beyond these four files is a build fault, not a detail.
function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

function checkOutput(): Plugin {
  let outDir = "dist";
  return {
    name: "quillmark-output-check",
    apply: "build",
    configResolved(config) {
      outDir = config.build.outDir;
    },
    closeBundle() {
      const files = listFiles(outDir).map((p) => relative(outDir, p).split("\\").join("/")).sort();
      const expected = [/^index\.html$/, /^quillmark\.svg$/, /^assets\/index-[\w-]+\.js$/, /^assets\/index-[\w-]+\.css$/];
      const unmatched = expected.filter((re) => !files.some((f) => re.test(f)));
      if (files.length !== expected.length || unmatched.length > 0) {
        throw new Error(`page build must produce exactly four files, got: ${files.join(", ")}`);
      }
      for (const file of files.filter((f) => /\.(js|css)$/.test(f))) {
        const bytes = readFileSync(join(outDir, file));
        const br = brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } });
        console.log(`bundle size: ${file} raw ${bytes.length} B, brotli ${br.length} B`);
      }
    },
  };
}

// The page's script sets the theme before its first render; Chromium-based views would still paint the
// empty, light page once before a module script runs, so the built page holds its first frame back
// until the script has run. Vite writes the entry's script tag itself, hence the attribute is added here.
function holdFirstFrame(): Plugin {
  const entry = /<script type="module" crossorigin src="(\/assets\/index-[\w-]+\.js)"><\/script>/;
  return {
    name: "quillmark-hold-first-frame",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        if (!entry.test(html)) throw new Error("page build: the entry script tag was not found");
        return html.replace(entry, '<script type="module" crossorigin blocking="render" src="$1"></script>');
      },
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), holdFirstFrame(), checkOutput()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    // The mark is referenced by its public path; nothing is to be turned into a data URI or split off.
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
