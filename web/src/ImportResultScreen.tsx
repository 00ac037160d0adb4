import { Check } from "lucide-react";
import { listOf } from "./commands";
import { NoteDetails } from "./NoteDetails";

export interface ImportResult {
  client: string;
  model: string;
  selectedModels: string[];
  baseUrl: string;
  changed: boolean;
  configPath: string;
  nextSteps: string[];
  warnings: string[];
}

export interface ImportResultScreenProps {
  result: ImportResult;
  entryName: string;
  stationName: string;
}

// Shows what the native side reports it wrote, not what the page had selected.
export function ImportResultScreen({ result, entryName, stationName }: ImportResultScreenProps) {
  const selected = listOf(result.selectedModels);
  return (
    <div className="success-content">
      <span className="success-mark">
        <Check size={26} aria-hidden="true" />
      </span>
      <h2 id="step-title" tabIndex={-1}>
        配置已写入，等待客户端重启
      </h2>
      <p>{entryName} · 已保存中转站和所选模型</p>
      <dl className="result-summary">
        <div>
          <dt>中转站</dt>
          <dd>{stationName}</dd>
        </div>
        <div>
          <dt>默认模型</dt>
          <dd className="mono">{result.model}</dd>
        </div>
        <div>
          <dt>已导入模型</dt>
          <dd>{selected.length} 个</dd>
        </div>
      </dl>
      <div className="result-models">
        {selected.map((id, index) => (
          <span key={index}>{id}</span>
        ))}
      </div>
      <div className="activation-guide">
        <p>接下来</p>
        <ol>
          {listOf(result.nextSteps).map((text, index) => (
            <li key={index}>{text}</li>
          ))}
        </ol>
        <p>已验证配置写入；尚未验证客户端实际发出请求。</p>
      </div>
      <NoteDetails summary="兼容性提示" notes={listOf(result.warnings)} />
    </div>
  );
}
