import { Check, ChevronDown, CircleAlert, LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { failureText, invokeCommand, isDesktopShell } from "./commands";
import { useScreen } from "./interaction";
import { ModalDialog } from "./ModalDialog";
import { revealFocusedLabel, revealInList } from "./reveal";

export interface RestorePoint {
  client: string;
  available: boolean;
  pending: boolean;
  error: string | null;
  reviewId: string | null;
  files: { modifiedSinceImport: boolean }[];
}

interface RestoreResult {
  client: string;
  wasPending: boolean;
}

// A finished restore, and whether the client still has a point to go on to.
interface RestoreDone extends RestoreResult {
  more: boolean;
}

export const restoreTargets = [
  { client: "claude-desktop", name: "Claude 桌面版" },
  { client: "claude", name: "Claude Code · 终端" },
  { client: "claude-vscode", name: "Claude Code · VS Code" },
  { client: "codex", name: "Codex · 桌面与终端" },
] as const;

const hasError = (point: RestorePoint | undefined) => typeof point?.error === "string" && point.error !== "";
const isChoice = (point: RestorePoint | undefined) => point !== undefined && (point.available || hasError(point));

// Keeps the chosen client while it can still be restored or explains why not; else moves to the first
// point that can, then to the first that has something to say.
export function chooseRestoreClient(current: string, points: RestorePoint[]): string {
  if (isChoice(points.find((p) => p.client === current))) return current;
  return points.find((p) => p.available)?.client ?? points.find(hasError)?.client ?? current;
}

const listPoints = () => (isDesktopShell ? invokeCommand<RestorePoint[]>("restore_points") : Promise.resolve([]));

export interface RestoreDialogProps {
  initialClient: string;
  onClose: () => void;
  onRestored: (client: string) => Promise<void>;
}

export function RestoreDialog({ initialClient, onClose, onRestored }: RestoreDialogProps) {
  const [restorePoints, setRestorePoints] = useState<RestorePoint[]>([]);
  const [restoreClient, setRestoreClient] = useState(initialClient === "codex-desktop" ? "codex" : initialClient);
  const [loadingPoints, setLoadingPoints] = useState(true);
  const [restoring, setRestoring] = useState(false);
  const [restoreError, setRestoreError] = useState("");
  const [overwriteConfirmed, setOverwriteConfirmed] = useState(false);
  const [restoreDone, setRestoreDone] = useState<RestoreDone | null>(null);
  // The finished restore is a screen of its own: its 完成 takes the place of 恢复. So is each reading of
  // the list, from its start to its answer: what the answer shows can take the place of 重新检查 under
  // the pointer, the box that consents to undoing the user's later changes among it, and that box must
  // be ticked only by a press meant for it, never by the second press of a double click on 重新检查.
  useScreen([restoreDone, loadingPoints, restorePoints]);

  const readPoints = useCallback(async () => {
    setLoadingPoints(true);
    setRestoreError("");
    setOverwriteConfirmed(false);
    try {
      const points = await listPoints();
      setRestorePoints(points);
      setRestoreClient((current) => chooseRestoreClient(current, points));
    } catch (failure) {
      setRestoreError(failureText(failure, "暂时无法检查配置，请重试。"));
    } finally {
      setLoadingPoints(false);
    }
  }, []);

  useEffect(() => {
    void readPoints();
  }, [readPoints]);

  // The button that had focus goes away or is disabled when a restore or a reading ends; focus then
  // moves to what the dialog offers next instead of falling to the page body. This runs before the
  // browser draws the change, so that not even one frame has focus on the body.
  const bodyRef = useRef<HTMLDivElement>(null);
  const actionsRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    if (active !== null && active !== document.body && !active.matches(":disabled")) return;
    const candidates = [
      actionsRef.current?.querySelector<HTMLElement>(".primary-button:enabled"),
      bodyRef.current?.querySelector<HTMLElement>(".restore-retry:enabled"),
      bodyRef.current?.querySelector<HTMLElement>("#restore-client:enabled"),
      actionsRef.current?.querySelector<HTMLElement>("button:enabled"),
    ];
    candidates.find((c) => c != null)?.focus();
  }, [restoring, loadingPoints, restoreDone]);

  // In a short window (or at a large zoom) the body shows only its first lines, and what keeps 恢复
  // disabled, the box to tick or the failure, would lie below them: 恢复 would look dead for no reason
  // in sight. The body scrolls that into view whenever a reading ends or another client is chosen.
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (body === null || loadingPoints || restoreDone) return;
    const reason = body.querySelector<HTMLElement>(".restore-conflict, [role=alert]");
    if (reason) revealInList(body, reason);
  }, [loadingPoints, restoreClient, restoreDone]);

  const point = restorePoints.find((p) => p.client === restoreClient);
  const choices = restoreTargets.filter((t) => isChoice(restorePoints.find((p) => p.client === t.client)));
  const modified = point?.files?.some((f) => f.modifiedSinceImport) === true;
  const shownError = restoreError || (hasError(point) ? point!.error! : "");
  const targetName = restoreTargets.find((t) => t.client === restoreClient)?.name ?? restoreClient;
  const canRestore =
    !restoring && !loadingPoints && point?.available === true && !shownError && (!modified || overwriteConfirmed);

  const restore = async () => {
    if (restoring || loadingPoints || !point?.available || !point.reviewId) return;
    if (modified && !overwriteConfirmed) return;
    setRestoring(true);
    setRestoreError("");
    try {
      const result = await invokeCommand<RestoreResult>("restore_config", {
        client: restoreClient,
        reviewId: point.reviewId,
        overwriteModified: overwriteConfirmed,
      });
      // Undoing an interrupted import leaves the backup of an earlier import when there was one, and
      // nothing otherwise: going on is offered only when the list still has a point for the client.
      let more = false;
      if (result.wasPending) {
        try {
          const points = await listPoints();
          setRestorePoints(points);
          more = points.some((p) => p.client === result.client && p.available);
        } catch {
          // Without the list nothing is known to remain; the dialog can be opened again to look.
        }
      }
      setRestoreDone({ client: result.client, wasPending: result.wasPending, more });
      try {
        await onRestored(result.client);
      } catch {
        setRestoreError("配置已恢复，请重新打开连接器刷新状态。");
      }
    } catch (failure) {
      setRestoreError(failureText(failure, "恢复未完成，请重新检查后重试。"));
    } finally {
      setRestoring(false);
    }
  };

  let body;
  if (restoreDone) {
    body = (
      <div className="restore-complete" role="status">
        <span className="restore-done-icon">
          <Check size={20} aria-hidden="true" />
        </span>
        <h3>{restoreDone.wasPending ? "已撤回未完成的导入" : "已恢复"}</h3>
        <p>{restoreDone.more ? "还可以继续恢复到最初导入前。" : `重新打开 ${targetName} 即可生效。`}</p>
      </div>
    );
  } else if (loadingPoints) {
    body = (
      <p className="restore-status">
        <LoaderCircle className="spinning" size={15} aria-hidden="true" />
        正在检查配置…
      </p>
    );
  } else if (choices.length > 0) {
    body = (
      <>
        <p className="restore-description">撤回连接器的修改，回到导入前。</p>
        <label className="restore-client-label" htmlFor="restore-client">
          选择客户端
        </label>
        <div className="restore-select-wrap">
          <select
            id="restore-client"
            className="restore-client-select"
            value={restoreClient}
            disabled={restoring}
            onChange={(event) => {
              setRestoreClient(event.target.value);
              setOverwriteConfirmed(false);
              setRestoreError("");
            }}
          >
            {choices.map((t) => (
              <option key={t.client} value={t.client}>
                {t.name}
              </option>
            ))}
          </select>
          <ChevronDown size={15} aria-hidden="true" />
        </div>
        {point?.available && (
          <>
            {point.pending && <p className="restore-hint">上次导入未完成，将先撤回那次修改。</p>}
            {modified && (
              <label className="restore-conflict" onFocus={revealFocusedLabel}>
                <input
                  type="checkbox"
                  checked={overwriteConfirmed}
                  disabled={restoring}
                  onChange={(event) => setOverwriteConfirmed(event.target.checked)}
                />
                同时撤销导入后的配置改动
              </label>
            )}
            <p className="restore-hint">请先退出对应客户端，恢复后重新打开。</p>
          </>
        )}
      </>
    );
  } else if (!shownError) {
    body = <p className="restore-description">{isDesktopShell ? "暂无可恢复的配置。" : "请在桌面应用中使用恢复功能。"}</p>;
  }

  let actions;
  if (restoreDone) {
    actions = (
      <>
        {restoreDone.more && (
          <button
            type="button"
            className="secondary-button"
            disabled={restoring}
            onClick={() => {
              setRestoreDone(null);
              void readPoints();
            }}
          >
            继续恢复
          </button>
        )}
        {/* Still focusable while the status is read again after the restore: focus moves here from
            恢复, which the finished restore took away, and stays until it can be pressed. */}
        <button
          type="button"
          className="primary-button"
          aria-disabled={restoring || undefined}
          onClick={() => {
            if (!restoring) onClose();
          }}
        >
          完成
        </button>
      </>
    );
  } else if (!loadingPoints && choices.length === 0 && !shownError) {
    actions = (
      <button type="button" className="primary-button" onClick={onClose}>
        知道了
      </button>
    );
  } else {
    actions = (
      <>
        <button type="button" className="secondary-button" disabled={restoring} onClick={onClose}>
          取消
        </button>
        {/* Kept focusable while the restore runs, so that focus stays on it. */}
        <button
          type="button"
          className="primary-button"
          disabled={!canRestore && !restoring}
          aria-disabled={restoring || undefined}
          onClick={() => void restore()}
        >
          {restoring ? (
            <>
              <LoaderCircle className="spinning" size={15} aria-hidden="true" />
              正在恢复…
            </>
          ) : (
            "恢复"
          )}
        </button>
      </>
    );
  }

  return (
    <ModalDialog
      title="恢复原配置"
      close={onClose}
      closeLabel="关闭恢复窗口"
      busy={restoring}
      className="station-dialog restore-dialog"
      headingClassName="restore-heading dialog-heading"
    >
      <div className="restore-body" ref={bodyRef}>
        {body}
        {shownError && (
          <div className="notice notice-error" role="alert">
            <CircleAlert size={15} aria-hidden="true" />
            <span>{shownError}</span>
            {!restoreDone && (
              <button
                type="button"
                className="restore-retry"
                disabled={restoring || loadingPoints}
                onClick={() => void readPoints()}
              >
                重新检查
              </button>
            )}
          </div>
        )}
      </div>
      <div className="restore-actions" ref={actionsRef}>
        {actions}
      </div>
    </ModalDialog>
  );
}
