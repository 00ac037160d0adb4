import type { Product } from "./models";

// The entry points the page can configure, in display order. The name is used wherever a text names
// the entry; the label only in the entry list of the client step.
export interface EditionChoice {
  id: string;
  name: string;
  label: string;
  hint: string;
}

export const editionChoices: EditionChoice[] = [
  { id: "codex-desktop", name: "Codex 桌面版", label: "桌面版", hint: "本地会话，与终端共用配置" },
  { id: "codex", name: "Codex 终端版", label: "终端版", hint: "CLI，与桌面版共用配置" },
  { id: "claude-desktop", name: "Claude 桌面版", label: "桌面版", hint: "Chat · Cowork · 本地 Code" },
  { id: "claude", name: "Claude Code 终端版", label: "终端版", hint: "Claude Code CLI，也适用于 IDE 内终端" },
  { id: "claude-vscode", name: "Claude Code · VS Code", label: "VS Code 扩展", hint: "VS Code 默认用户配置" },
];

export const initialEdition = "codex-desktop";

export function editionOf(id: string): EditionChoice {
  return editionChoices.find((e) => e.id === id) ?? editionChoices[0]!;
}

// The two products of the client step; a card chooses the entry of its last field.
export interface ProductChoice {
  id: Product;
  name: string;
  maker: string;
  hint: string;
  entry: string;
}

export const productChoices: ProductChoice[] = [
  { id: "codex", name: "Codex", maker: "OpenAI", hint: "桌面应用 · 终端", entry: "codex-desktop" },
  { id: "claude", name: "Claude", maker: "Anthropic", hint: "桌面应用 · Claude Code", entry: "claude-desktop" },
];
