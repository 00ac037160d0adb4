// The options a selection carries, and the part of them that counts for an entry point.
import { productOf } from "./models";

export type ToolSearchMode = "auto" | "disabled" | "enabled";
export type ArtifactMode = "preserve" | "disabled" | "enabled";
export type WebSearchMode = "preserve" | "disabled" | "cached" | "live";
export type PurposeRole = "haiku" | "sonnet" | "opus" | "fable" | "subagent";

export interface SetupOptions {
  claudeModels: Partial<Record<PurposeRole, string>>;
  artifactMode: ArtifactMode;
  webSearch: WebSearchMode;
}

export const defaultOptions: SetupOptions = { claudeModels: {}, artifactMode: "preserve", webSearch: "preserve" };

export const purposeRoles: { role: PurposeRole; label: string }[] = [
  { role: "haiku", label: "轻量后台任务 / Haiku" },
  { role: "sonnet", label: "Sonnet 别名" },
  { role: "opus", label: "Opus 别名" },
  { role: "fable", label: "Fable 别名" },
  { role: "subagent", label: "子代理模型" },
];

export const toolSearchChoices: { value: ToolSearchMode; label: string }[] = [
  { value: "auto", label: "自动（已验证支持时开启）" },
  { value: "disabled", label: "关闭" },
  { value: "enabled", label: "手动开启" },
];

export const webSearchChoices: { value: WebSearchMode; label: string }[] = [
  { value: "preserve", label: "保留现有设置（首次默认关闭）" },
  { value: "disabled", label: "关闭" },
  { value: "cached", label: "缓存搜索" },
  { value: "live", label: "实时搜索" },
];

export const artifactChoices: { value: ArtifactMode; label: string }[] = [
  { value: "preserve", label: "保留现有设置" },
  { value: "disabled", label: "禁用（严格工具格式兼容）" },
  { value: "enabled", label: "允许" },
];

// What an entry point can use of the options: Codex its web search, Claude Desktop nothing, the two
// Claude Code entries the purpose roles and the artifact mode. The panel shows exactly these.
export type OptionScope = "web-search" | "none" | "claude-code";

export function optionScope(edition: string): OptionScope {
  if (productOf(edition) === "codex") return "web-search";
  return edition === "claude-desktop" ? "none" : "claude-code";
}

// Only what the entry point can use is sent, and of the roles only those that point at a ticked model.
// The roles come out in one fixed order, so equal options always give equal preview keys.
export function effectiveSetupOptions(edition: string, ticked: readonly string[], options: SetupOptions): SetupOptions {
  const scope = optionScope(edition);
  if (scope === "web-search") return { claudeModels: {}, artifactMode: "preserve", webSearch: options.webSearch };
  if (scope === "none") return { ...defaultOptions, claudeModels: {} };
  const tickedIds = new Set(ticked);
  const claudeModels: SetupOptions["claudeModels"] = {};
  for (const { role } of purposeRoles) {
    const id = options.claudeModels[role];
    if (typeof id === "string" && tickedIds.has(id)) claudeModels[role] = id;
  }
  return { claudeModels, artifactMode: options.artifactMode, webSearch: "preserve" };
}

// A panel edit: the options as shown, with one role set (a model id) or removed (empty).
export function withRole(shown: SetupOptions, role: PurposeRole, id: string): SetupOptions {
  const claudeModels = { ...shown.claudeModels };
  if (id === "") delete claudeModels[role];
  else claudeModels[role] = id;
  return { ...shown, claudeModels };
}
