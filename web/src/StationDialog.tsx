import { ArrowRight, CircleAlert, Earth, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { CloseButton, DialogFrame } from "./ModalDialog";
import { chosenStationRadio } from "./StationStep";
import { checkStationDraft, exampleBaseUrl, sentenceOf, type Station } from "./stations";

export interface StationDialogProps {
  station: Station | null;
  stations: Station[];
  onSave: (station: Station) => void;
  onDelete: (id: string) => void;
  onClose: () => void;
}

export function StationDialog({ station, stations, onSave, onDelete, onClose }: StationDialogProps) {
  const nameRef = useRef<HTMLInputElement>(null);
  const [name, setName] = useState(station?.name ?? "");
  const [url, setUrl] = useState(station?.baseUrl ?? "");
  // A new object for every refusal, so that a refusal repeating the last sentence is shown again too.
  const [refusal, setRefusal] = useState<{ sentence: string } | null>(null);
  const refusalRef = useRef<HTMLDivElement>(null);
  const editing = station !== null;

  // A save refused from the keyboard leaves focus in a field, and a small window or a large zoom can
  // leave the sentence below the dialog's view, where nothing would seem to happen.
  useEffect(() => {
    if (refusal !== null) refusalRef.current?.scrollIntoView({ block: "nearest" });
  }, [refusal]);

  // A save or a delete changes which station is chosen; focus then goes to that station's row (the row
  // that held a deleted station's edit button is gone with it).
  const changedChoice = useRef(false);
  const modal = {
    onShown: () => nameRef.current?.focus(),
    returnFocus: () => (changedChoice.current ? chosenStationRadio() : null),
  };

  // Any edit takes the last refusal away; the next save checks again.
  const edited = (set: (value: string) => void) => (event: ChangeEvent<HTMLInputElement>) => {
    set(event.target.value);
    setRefusal(null);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    try {
      const saved = checkStationDraft({ name, url }, station, stations);
      changedChoice.current = true;
      onSave(saved);
    } catch (failure) {
      changedChoice.current = false;
      setRefusal({ sentence: sentenceOf(failure) });
    }
  };

  return (
    <DialogFrame className="station-dialog" labelledBy="station-dialog-title" onClose={onClose} options={modal}>
      <form noValidate onSubmit={submit}>
        <div className="dialog-heading">
          <span className="dialog-icon">
            <Earth size={19} strokeWidth={1.8} aria-hidden="true" />
          </span>
          <CloseButton label="关闭站点设置" onClick={onClose} />
        </div>
        <h2 id="station-dialog-title" className="modal-title">
          {editing ? "编辑中转站" : "添加中转站"}
        </h2>
        <p className="dialog-intro">保存名称与 API 地址，方便下次选择。</p>
        <label className="dialog-label" htmlFor="station-name">
          站点名称
        </label>
        <input
          ref={nameRef}
          id="station-name"
          className="dialog-input"
          type="text"
          placeholder="例如：我的中转站"
          autoComplete="off"
          value={name}
          onChange={edited(setName)}
        />
        <label className="dialog-label" htmlFor="station-url">
          API 地址
        </label>
        <input
          id="station-url"
          className="dialog-input"
          type="url"
          placeholder={exampleBaseUrl}
          spellCheck={false}
          autoCapitalize="off"
          autoComplete="off"
          value={url}
          onChange={edited(setUrl)}
        />
        <p className="field-hint">填写服务商提供的 API 基础地址，可包含 /v1。</p>
        {refusal !== null && (
          <div ref={refusalRef} className="notice notice-error" role="alert">
            <CircleAlert size={15} aria-hidden="true" />
            <span>{refusal.sentence}</span>
          </div>
        )}
        {editing && <p className="delete-hint">删除仅移除列表记录，已导入的客户端配置不受影响。</p>}
        <div className="dialog-actions">
          {editing && (
            <button
              type="button"
              className="delete-button"
              onClick={() => {
                changedChoice.current = true;
                onDelete(station.id);
              }}
            >
              <Trash2 size={14} aria-hidden="true" />
              删除
            </button>
          )}
          <button type="button" className="secondary-button" onClick={onClose}>
            取消
          </button>
          <button type="submit" className="primary-button">
            {editing ? "保存修改" : "保存并选择"}
            <ArrowRight size={15} aria-hidden="true" />
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
