import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";

export interface ModalDialogProps {
  title: string;
  children: ReactNode;
  close: () => void;
}

// Shown modally as soon as it is drawn and closed when it is removed, so that its lifetime is the
// lifetime of the state that opened it.
export function ModalDialog({ title, children, close }: ModalDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();

  useEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open && typeof dialog.showModal === "function") dialog.showModal();
    return () => {
      if (dialog?.open) dialog.close();
    };
  }, []);

  return (
    <dialog
      ref={ref}
      className="station-dialog"
      aria-labelledby={titleId}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
    >
      <div className="dialog-heading modal-heading">
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        <button type="button" className="icon-button" aria-label="关闭对话框" onClick={close}>
          <X size={17} aria-hidden="true" />
        </button>
      </div>
      {children}
    </dialog>
  );
}
