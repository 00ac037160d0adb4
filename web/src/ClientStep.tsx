import { Check } from "lucide-react";
import { ClientIcon } from "./ClientIcon";
import { editionChoices, editionOf, productChoices } from "./clients";
import { isDesktopShell, listOf, type ClientStatus } from "./commands";
import { productOf } from "./models";
import { NoteDetails } from "./NoteDetails";
import { RadioOption, selectedClass } from "./RadioOption";
import { revealFocusedLabel } from "./reveal";
import { pageSentences } from "./steps";

export interface ClientStepProps {
  edition: string;
  status: ClientStatus | undefined;
  busy: boolean;
  onChoose: (edition: string) => void;
}

export function ClientStep({ edition, status, busy, onChoose }: ClientStepProps) {
  const product = productOf(edition);
  const compatibility = status?.compatibility;
  return (
    <div className="step-content">
      <fieldset className="client-grid" disabled={busy} onFocus={revealFocusedLabel}>
        <legend className="sr-only">选择客户端</legend>
        {productChoices.map((choice) => {
          const selected = choice.id === product;
          return (
            <RadioOption
              key={choice.id}
              className={selectedClass("client-option", selected)}
              name="client"
              value={choice.id}
              checked={selected}
              onChoose={() => onChoose(choice.entry)}
            >
              <span className="client-option-top">
                <ClientIcon client={choice.id} size={27} />
                <span className="radio-indicator" aria-hidden="true" />
              </span>
              <span className="client-name">{choice.name}</span>
              <span className="client-maker">{choice.maker}</span>
              <span className="client-hint">{choice.hint}</span>
            </RadioOption>
          );
        })}
      </fieldset>
      <fieldset className="edition-list" disabled={busy} onFocus={revealFocusedLabel}>
        <legend>你使用哪个入口？</legend>
        {editionChoices
          .filter((choice) => productOf(choice.id) === product)
          .map((choice) => {
            const selected = choice.id === edition;
            return (
              <RadioOption
                key={choice.id}
                className={selectedClass("edition-option", selected)}
                name="edition"
                value={choice.id}
                checked={selected}
                onChoose={() => onChoose(choice.id)}
              >
                <span className="edition-text">
                  <strong className="edition-name">{choice.label}</strong>
                  <span className="edition-hint">{choice.hint}</span>
                </span>
                <span className="edition-check">{selected && <Check size={15} aria-hidden="true" />}</span>
              </RadioOption>
            );
          })}
      </fieldset>
      <DetectionLine status={status} entryName={editionOf(edition).name} />
      {typeof compatibility?.blocked === "string" && (
        <p className="inline-note blocking-note">{compatibility.blocked}</p>
      )}
      <NoteDetails summary="查看兼容性说明" notes={listOf(compatibility?.warnings)} />
      <p className="inline-note">仅配置本机入口；Claude 网页版、手机端和云端任务不读取本机配置。</p>
    </div>
  );
}

function DetectionLine({ status, entryName }: { status: ClientStatus | undefined; entryName: string }) {
  const installed = isDesktopShell && status?.compatibility?.installed === true;
  let text: string;
  if (!isDesktopShell) text = pageSentences.previewDetection;
  else if (status === undefined) text = "正在检查客户端…";
  else if (installed) {
    const version = status.compatibility.version;
    text = `已检测到 ${entryName}${typeof version === "string" && version !== "" ? ` ${version}` : ""}`;
  } else text = "未在常用位置检测到，可先保存配置";
  return (
    <p className="client-detection">
      <span className={installed ? "detection-dot found" : "detection-dot"} aria-hidden="true" />
      {text}
    </p>
  );
}
