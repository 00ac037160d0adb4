import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { focusOrTitle, useScreen } from "./interaction";

export interface ModalOptions {
  // Runs once the dialog is shown, to put focus where the dialog wants it.
  onShown?: () => void;
  // Where focus goes when the dialog is removed, when the dialog knows better than its opener.
  returnFocus?: () => HTMLElement | null;
}

export interface DialogFrameProps {
  className: string;
  labelledBy: string;
  // Asked to close the dialog on Escape; the dialog goes when its owner removes it.
  onClose: () => void;
  // While true, Escape does nothing: what the dialog started must finish first.
  busy?: boolean;
  options?: ModalOptions;
  children: ReactNode;
}

// The dialog element of every dialog on the page. It is shown modally as soon as it is drawn and closed
// when it is removed, so that its lifetime is the lifetime of the state that opened it, and Escape goes
// through the owner, whose state says whether the dialog is still there. Focus then goes back to the
// control that opened it; when that control is gone or hidden by then (the dialog's own change took it
// away, or the step shown behind the dialog does not draw it), to the step title, which the page
// focuses on every step.
export function DialogFrame({ className, labelledBy, onClose, busy = false, options = {}, children }: DialogFrameProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const latest = useRef(options);
  latest.current = options;
  useScreen();

  useEffect(() => {
    const dialog = ref.current;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    if (dialog && !dialog.open && typeof dialog.showModal === "function") dialog.showModal();
    latest.current.onShown?.();
    return () => {
      if (dialog?.open) dialog.close();
      focusOrTitle(latest.current.returnFocus?.() ?? opener);
    };
  }, []);

  return (
    <dialog
      ref={ref}
      className={className}
      aria-labelledby={labelledBy}
      onCancel={(event) => {
        event.preventDefault();
        if (!busy) onClose();
      }}
    >
      {children}
    </dialog>
  );
}

export interface CloseButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export function CloseButton({ label, onClick, disabled }: CloseButtonProps) {
  return (
    <button type="button" className="icon-button" aria-label={label} disabled={disabled} onClick={onClick}>
      <X size={17} aria-hidden="true" />
    </button>
  );
}

export interface ModalDialogProps {
  title: string;
  children: ReactNode;
  close: () => void;
  closeLabel?: string;
  // While true, neither Escape nor the close button closes the dialog.
  busy?: boolean;
  className?: string;
  headingClassName?: string;
}

// A dialog with its title and a close button at the top, and the content below.
export function ModalDialog({
  title,
  children,
  close,
  closeLabel = "关闭对话框",
  busy = false,
  className = "station-dialog",
  headingClassName = "dialog-heading modal-heading",
}: ModalDialogProps) {
  const titleId = useId();

  return (
    <DialogFrame className={className} labelledBy={titleId} onClose={close} busy={busy}>
      <div className={headingClassName}>
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        <CloseButton label={closeLabel} disabled={busy} onClick={close} />
      </div>
      {children}
    </DialogFrame>
  );
}
