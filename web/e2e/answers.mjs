// Answers of the native side in the shapes the commands give them, for the tests that script the bridge.

export const compatibility = (extra = {}) => ({ installed: true, version: "2.0.1", warnings: [], blocked: null, ...extra });

// The status of all five entries, each with its own overrides.
export const statusOf = (overrides = {}) => ({
  sandbox: false,
  clients: ["codex-desktop", "codex", "claude-desktop", "claude", "claude-vscode"].map((client) => ({
    client,
    hasBackup: false,
    pending: false,
    configExists: false,
    configPath: `/home/u/${client}`,
    compatibility: compatibility(),
    ...(overrides[client] ?? {}),
  })),
});

/**
 * A preview report with this summary and nothing to warn about, block or detail unless `extra` says so;
 * shared with the page's unit tests.
 * @param {string} summary
 * @param {Partial<import("../src/preview").PreviewReport>} [extra]
 * @returns {import("../src/preview").PreviewReport}
 */
export const report = (summary, extra = {}) => ({
  toolSearchEnabled: false,
  toolSearchState: "unknown",
  summary,
  warnings: [],
  blocked: null,
  details: [],
  ...extra,
});
