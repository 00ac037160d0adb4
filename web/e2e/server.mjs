// A static server for the built page that answers like the desktop shell's asset protocol: the same
// fall-back order and the same content security policy on HTML documents, so that a policy violation
// shows up in the browser tests as it would in the window.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { join, relative } from "node:path";

const contentTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

function listFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

export function loadAssets(distDir) {
  const assets = new Map();
  for (const path of listFiles(distDir)) {
    assets.set("/" + relative(distDir, path).split("\\").join("/"), readFileSync(path));
  }
  return assets;
}

export function contentSecurityPolicy(assets) {
  const scriptHashes = [...assets]
    .filter(([path]) => path.endsWith(".js"))
    .map(([, bytes]) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`);
  return [
    "default-src 'self'",
    ["script-src 'self'", ...scriptHashes].join(" "),
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    "connect-src 'none'",
  ].join("; ");
}

function resolve(assets, requestPath) {
  let path = requestPath.endsWith("/") ? requestPath.slice(0, -1) : requestPath;
  if (path === "") path = "/index.html";
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, "/index.html"]) {
    if (assets.has(candidate)) return candidate;
  }
  return "/index.html";
}

// Serves until close() or until lifetimeMs has passed, whichever comes first.
export async function startServer(distDir, { lifetimeMs = 240_000 } = {}) {
  const assets = loadAssets(distDir);
  const policy = contentSecurityPolicy(assets);
  const requests = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    requests.push(url.pathname);
    const path = resolve(assets, decodeURIComponent(url.pathname));
    const ext = path.slice(path.lastIndexOf("."));
    const headers = { "Content-Type": contentTypes[ext] ?? "application/octet-stream", "Cache-Control": "no-store" };
    if (path.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    res.writeHead(200, headers);
    res.end(assets.get(path));
  });
  await new Promise((ok, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", ok);
  });
  const timer = setTimeout(() => server.close(), lifetimeMs);
  timer.unref();
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    policy,
    requests,
    assets,
    close: () =>
      new Promise((ok) => {
        clearTimeout(timer);
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}
