import { ArrowRight, Eye, EyeOff, KeyRound, LockKeyhole } from "lucide-react";
import type { FormEvent } from "react";
import { ClientIcon } from "./ClientIcon";
import { editionOf } from "./clients";
import { displayAddress, type Station } from "./stations";
import { StationEmblem } from "./StationStep";

// The native side's limit and sentence for a key. The limit counts the bytes of the key's UTF-8 form,
// so a key of Chinese characters reaches it at a third of the characters; the field has no maxLength,
// which would count UTF-16 units and silently keep only the start of a longer key.
const maxKeyBytes = 4096;
export const badKeySentence = "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。";

export function keyTooLong(key: string): boolean {
  return new TextEncoder().encode(key).length > maxKeyBytes;
}

export interface KeyStepProps {
  station: Station;
  edition: string;
  keyInput: string;
  keyVisible: boolean;
  busy: boolean;
  onKeyChange: (text: string) => void;
  onToggleVisible: () => void;
  onSubmit: (event: FormEvent) => void;
}

// The key lives only in the wizard's memory: the field is never named for autofill, never stored and
// never written anywhere but the one command that needs it.
export function KeyStep({ station, edition, keyInput, keyVisible, busy, onKeyChange, onToggleVisible, onSubmit }: KeyStepProps) {
  return (
    <form id="key-form" className="step-content" onSubmit={onSubmit}>
      <div className="connection-route">
        <span className="route-end">
          <StationEmblem station={station} />
          <strong>{station.name}</strong>
        </span>
        <ArrowRight size={15} aria-hidden="true" />
        <span className="route-end">
          <ClientIcon client={edition} size={20} />
          <strong>{editionOf(edition).name}</strong>
        </span>
      </div>
      <label className="field-label" htmlFor="api-key">
        API Key
      </label>
      <div className="secret-field">
        <KeyRound size={16} aria-hidden="true" />
        <input
          id="api-key"
          name="api-key"
          type={keyVisible ? "text" : "password"}
          placeholder="粘贴你的 API 密钥"
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          disabled={busy}
          aria-describedby="key-destination"
          value={keyInput}
          onChange={(event) => onKeyChange(event.target.value)}
        />
        <button
          type="button"
          className="icon-button"
          aria-label={keyVisible ? "隐藏密钥" : "显示密钥"}
          aria-pressed={keyVisible}
          disabled={busy}
          onClick={onToggleVisible}
        >
          {keyVisible ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
        </button>
      </div>
      <p id="key-destination" className="key-destination">
        <LockKeyhole size={12} aria-hidden="true" /> 密钥仅发送至 <strong>{displayAddress(station)}</strong>
      </p>
      <div className="key-note">
        <span className="note-number">下一步</span>
        <p>
          读取当前密钥的模型列表，
          <br />
          由你决定导入哪些模型。
        </p>
      </div>
    </form>
  );
}
