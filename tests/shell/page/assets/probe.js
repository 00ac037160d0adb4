// Drives the window test: exercises the bridge and the policy, shows what it saw, and reports it to the
// probe build of the shell through its test-only message handler.
const violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  violations.push(event.violatedDirective);
});

const settle = (promise) =>
  promise.then(
    (value) => ({ resolved: value }),
    (reason) => ({ rejectedType: typeof reason, rejected: typeof reason === "string" ? reason : String(reason) }),
  );

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function probe() {
  const report = {};
  const bridge = window.__QUILLMARK__;
  report.marker = Boolean(bridge) && typeof bridge.invoke === "function";

  // Inline script inserted at run time: the policy must refuse it.
  const inline = document.createElement("script");
  inline.textContent = "window.inlineScriptRan = true;";
  document.body.append(inline);
  // An inline event handler: the policy has no 'unsafe-inline' for scripts, so it must never run.
  const broken = document.createElement("img");
  broken.setAttribute("onerror", "window.inlineHandlerRan = true");
  const failed = new Promise((resolve) => broken.addEventListener("error", resolve));
  broken.src = "data:image/png;base64,AAAA";
  document.body.append(broken);
  await failed;
  try {
    report.evalRan = eval("1 + 1") === 2;
  } catch (error) {
    report.evalRan = false;
  }

  report.echo = await settle(bridge.invoke("probe_echo", { text: "你好", list: [1, 2, 3] }));
  report.badArgs = await settle(bridge.invoke("import_config", {}));
  report.unknown = await settle(bridge.invoke("no_such_command"));
  report.appStatus = await settle(bridge.invoke("app_status"));
  // Calls written by hand past the bridge script, which could never send them: a field given twice, and a
  // call that gives its arguments twice. The answer comes back as the envelope text.
  const raw = (text) => window.webkit.messageHandlers.quillmark.postMessage(text).then((answer) => JSON.parse(answer));
  report.repeatedField = await settle(
    raw(
      '{"name":"discover_models","args":{"input":{"client":"claude","apiKey":"k",' +
        '"baseUrl":"http://127.0.0.1:9","client":"codex"}}}',
    ),
  );
  report.repeatedArgs = await settle(raw('{"name":"app_status","args":{},"args":{"x":1}}'));

  report.secureContext = window.isSecureContext;
  report.randomUuid = typeof crypto.randomUUID === "function" && /^[0-9a-f-]{36}$/.test(crypto.randomUUID());
  report.storedBefore = localStorage.getItem("quillmark.probe");
  localStorage.setItem("quillmark.probe", "kept");
  report.storedNow = localStorage.getItem("quillmark.probe");

  // Hints the content policy does not govern: a pre-connection and a DNS prefetch, aimed at a loopback
  // listener of the test's own, which must see no connection at all.
  const listener = window.__qmProbeListener;
  report.hintsAimed = typeof listener === "string";
  if (report.hintsAimed) {
    for (const rel of ["preconnect", "dns-prefetch"]) {
      const link = document.createElement("link");
      link.rel = rel;
      link.href = listener;
      document.head.append(link);
    }
    await sleep(1500);
  }

  report.fetch = await settle(fetch("http://127.0.0.1:9/").then(() => "sent"));
  report.openedWindow = window.open("http://127.0.0.1:9/") !== null;
  const before = location.href;
  location.href = "http://127.0.0.1:9/";
  await sleep(500);
  report.stayed = location.href === before;
  report.location = location.href;

  report.inlineScriptRan = window.inlineScriptRan === true;
  report.inlineHandlerRan = window.inlineHandlerRan === true;
  report.markLoaded = document.getElementById("mark").naturalWidth > 0;
  report.violations = [...new Set(violations)].sort();
  document.getElementById("out").textContent = JSON.stringify(report, null, 2);
  return report;
}

window.addEventListener("load", () => {
  probe().then(
    (report) => window.webkit.messageHandlers.qmtest.postMessage(JSON.stringify(report)),
    (error) => window.webkit.messageHandlers.qmtest.postMessage(JSON.stringify({ failed: String(error) })),
  );
});
