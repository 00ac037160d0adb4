import { useId } from "react";
import {
  artifactChoices,
  optionScope,
  purposeRoles,
  webSearchChoices,
  withRole,
  type ArtifactMode,
  type SetupOptions,
  type WebSearchMode,
} from "./options";

export interface SetupOptionsPanelProps {
  client: string;
  models: string[];
  value: SetupOptions;
  change: (options: SetupOptions) => void;
  disabled: boolean;
}

// Every choice stores the options as shown plus that one change, so a role that points at a model no
// longer ticked is dropped for good at the next edit here.
export function SetupOptionsPanel({ client, models, value, change, disabled }: SetupOptionsPanelProps) {
  const id = useId();
  const scope = optionScope(client);
  if (scope === "web-search") {
    return (
      <OptionSelect
        id={`${id}-web`}
        label="联网搜索"
        value={value.webSearch}
        disabled={disabled}
        choices={webSearchChoices}
        onChange={(webSearch) => change({ ...value, webSearch: webSearch as WebSearchMode })}
      />
    );
  }
  if (scope === "none") return null;
  const modelChoices = models.map((model) => ({ value: model, label: model }));
  return (
    <details className="setup-options">
      <summary>高级设置：用途模型与兼容性</summary>
      <p>自动优先使用唯一勾选的同系列模型；没有明确匹配时使用默认模型。子代理默认遵循自身配置和当前会话。</p>
      {purposeRoles.map(({ role, label }) => (
        <OptionSelect
          key={role}
          id={`${id}-${role}`}
          label={label}
          value={value.claudeModels[role] ?? ""}
          disabled={disabled}
          choices={[{ value: "", label: role === "subagent" ? "遵循子代理 / 当前会话" : "自动匹配已选模型" }, ...modelChoices]}
          onChange={(model) => change(withRole(value, role, model))}
        />
      ))}
      <OptionSelect
        id={`${id}-artifact`}
        label="Artifact 工具"
        value={value.artifactMode}
        disabled={disabled}
        choices={artifactChoices}
        onChange={(artifactMode) => change({ ...value, artifactMode: artifactMode as ArtifactMode })}
      />
      <p>只有线路拒绝 Artifact 工具格式时才需要禁用；此开关不会关闭 MCP 按需加载。</p>
    </details>
  );
}

export interface OptionSelectProps {
  id: string;
  label: string;
  value: string;
  disabled: boolean;
  choices: { value: string; label: string }[];
  onChange: (value: string) => void;
}

export function OptionSelect({ id, label, value, disabled, choices, onChange }: OptionSelectProps) {
  return (
    <div className="capability-setting">
      <label htmlFor={id}>{label}</label>
      <select id={id} aria-label={label} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
        {choices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
    </div>
  );
}
