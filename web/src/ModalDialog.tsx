import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";

export interface ModalOptions {
  // Runs once the dialog is shown, to put focus where the dialog wants it.
  onShown?: () => void;
  // Where focus goes when the dialog is removed, when the dialog knows better than its opener.
  returnFocus?: () => HTMLElement | null;
}

// Shows a dialog modally as soon as it is drawn and closes it when it is removed, so that its lifetime is
// the lifetime of the state that opened it. Focus then goes back to the control that opened it; when the
// dialog's own change took that control away, to the step title, which the page focuses on every step.
export function useModalDialog(ref: RefObject<HTMLDialogElement | null>, options: ModalOptions = {}) {
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    const dialog = ref.current;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    if (dialog && !dialog.open && typeof dialog.showModal === "function") dialog.showModal();
    latest.current.onShown?.();
    return () => {
      if (dialog?.open) dialog.close();
      const target =
        latest.current.returnFocus?.() ?? (opener?.isConnected ? opener : document.getElementById("step-title"));
      target?.focus();
    };
  }, [ref]);
}

export interface ModalDialogProps {
  title: string;
  children: ReactNode;
  close: () => void;
}

export function ModalDialog({ title, children, close }: ModalDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  useModalDialog(ref);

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
