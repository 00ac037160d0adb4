import { Search } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { listOf } from "./commands";
import { onePerClick, useScreen } from "./interaction";
import {
  isModelSelectable,
  listModels,
  maxSelectedModels,
  productOf,
  selectAllAction,
  type DiscoveryResult,
  type ModelSelection,
} from "./models";
import { ModelList } from "./ModelList";
import { NoteDetails } from "./NoteDetails";
import { toolSearchChoices, type SetupOptions, type ToolSearchMode } from "./options";
import { refusalReason, type PreviewState } from "./preview";
import { revealFocusedLabel, revealSentence } from "./reveal";
import { OptionSelect, SetupOptionsPanel } from "./SetupOptionsPanel";

export interface ModelStepProps {
  edition: string;
  discovery: DiscoveryResult;
  selection: ModelSelection;
  search: string;
  toolSearchMode: ToolSearchMode;
  options: SetupOptions;
  preview: PreviewState;
  busy: boolean;
  onSelection: (selection: ModelSelection) => void;
  onToggle: (id: string, ticked: boolean) => void;
  onSetDefault: (id: string) => void;
  onSearch: (text: string) => void;
  onToolSearch: (mode: ToolSearchMode) => void;
  onOptions: (options: SetupOptions) => void;
}

export function ModelStep(props: ModelStepProps) {
  const { edition, discovery, selection, search, toolSearchMode, options, preview, busy } = props;
  const models = discovery.models;
  const listed = useMemo(() => listModels(models, search), [models, search]);
  const selectable = useMemo(() => {
    const ids = new Set<string>();
    for (const model of models) if (isModelSelectable(edition, discovery, model.id)) ids.add(model.id);
    return ids;
  }, [edition, discovery, models]);
  const ticked = useMemo(() => new Set(selection.ids), [selection.ids]);
  const modelIds = useMemo(() => new Set(models.map((model) => model.id)), [models]);
  const selectableListed = useMemo(
    () => listed.filter((m) => selectable.has(m.id)).map((m) => m.id),
    [listed, selectable],
  );
  const selectAll = useMemo(
    () => selectAllAction(selection, selectableListed, search),
    [selection, selectableListed, search],
  );
  const full = selection.ids.length >= maxSelectedModels;
  // The empty result and the list take the same place: swapping one for the other puts rows where
  // 清空搜索 was, or the reverse, as a new screen would.
  useScreen([listed.length === 0]);
  const product = productOf(edition);
  const searchField = useRef<HTMLInputElement>(null);
  const { onSearch } = props;
  // The button that cleared the search goes away with the empty list: focus goes back to the search field.
  const clearSearch = useCallback(() => {
    onSearch("");
    searchField.current?.focus();
  }, [onSearch]);

  return (
    <div className="step-content">
      <div className="model-toolbar">
        <label className="search-field" onFocus={revealFocusedLabel}>
          <Search size={14} aria-hidden="true" />
          <input
            type="text"
            ref={searchField}
            aria-label="搜索模型"
            placeholder="搜索模型名称…"
            autoComplete="off"
            disabled={busy}
            value={search}
            onChange={(event) => props.onSearch(event.target.value)}
          />
        </label>
        <span className="model-count">{models.length} 个模型</span>
      </div>
      <div className="list-heading">
        <span>{search !== "" ? `找到 ${listed.length} 个` : "可用模型"}</span>
        <button
          type="button"
          className="text-button"
          disabled={busy || !selectAll.changes}
          onClick={onePerClick(() => props.onSelection(selectAll.next))}
        >
          {selectAll.label}
        </button>
      </div>
      <ModelList
        listed={listed}
        ticked={ticked}
        defaultId={selection.defaultId}
        selectable={selectable}
        full={full}
        busy={busy}
        onToggle={props.onToggle}
        onSetDefault={props.onSetDefault}
        onClearSearch={clearSearch}
      />
      <div className="selection-summary" aria-live="polite">
        <span>
          已选择 <strong>{selection.ids.length}</strong> 个模型{full && "（已达上限）"}
        </span>
        {selection.ids.length > 0 ? (
          <span className="default-summary">
            默认：<strong title={selection.defaultId}>{selection.defaultId}</strong>
          </span>
        ) : (
          <span>请至少勾选一个</span>
        )}
      </div>
      {selection.ids.length > 0 && (
        <div className="capability-review" aria-live="polite">
          {product === "claude" && (
            <OptionSelect
              id="tool-search"
              label="工具按需加载"
              value={toolSearchMode}
              disabled={busy}
              choices={toolSearchChoices}
              onChange={(mode) => props.onToolSearch(mode as ToolSearchMode)}
            />
          )}
          <SetupOptionsPanel
            client={edition}
            models={selection.ids}
            value={options}
            change={props.onOptions}
            disabled={busy}
          />
          <PreviewView preview={preview} modelIds={modelIds} />
        </div>
      )}
      <p className="fine-print">
        模型列表来自当前密钥，实际调用需中转站支持 {product === "codex" ? "Responses" : "Messages"} 接口。
      </p>
    </div>
  );
}

function PreviewView({ preview, modelIds }: { preview: PreviewState; modelIds: ReadonlySet<string> }) {
  const report = preview !== null && "value" in preview ? preview.value : null;
  const blocked = typeof report?.blocked === "string" ? report.blocked : null;
  // Holds the blocking sentence or the failure, whichever the answer shows, else nothing.
  const refusal = useRef<HTMLParagraphElement>(null);
  // The answer comes a moment after the tick that asked for it, below the list the person is working
  // in; a refusal or failure out of sight would leave the import button disabled for no reason shown.
  // It comes into view as it appears, and whenever the reason it gives changes: another block, another
  // failure, or one in the other's place. An answer that gives the same reason, whether repeating it
  // or naming one more or one fewer of the ticked models, leaves the window where the person has since
  // put it: they have read why the import waits, and are working in the list.
  const shownReason = useRef<string | null>(null);
  useEffect(() => {
    if (preview === null) return;
    const now = refusalReason(preview, modelIds);
    if (now !== null && now !== shownReason.current) revealSentence(refusal.current);
    shownReason.current = now;
  }, [preview]);
  // While the next answer is on its way the report keeps the height of the last one, so that the page
  // does not shrink under the person, and the window with it, to grow back when the answer comes.
  const shown = useRef<HTMLElement | null>(null);
  const holdShown = (element: HTMLElement | null) => {
    shown.current = element;
  };
  const keptHeight = useRef(0);
  useLayoutEffect(() => {
    if (preview !== null && shown.current !== null) keptHeight.current = shown.current.getBoundingClientRect().height;
  });

  if (preview === null)
    return (
      <p className="preview-pending" style={keptHeight.current > 0 ? { minHeight: keptHeight.current } : undefined}>
        正在检查线路和本机设置…
      </p>
    );
  if ("error" in preview)
    return (
      <p
        ref={(element) => {
          refusal.current = element;
          holdShown(element);
        }}
        className="preview-failure"
      >
        {preview.error}
      </p>
    );
  const { summary, details, warnings } = preview.value;
  return (
    <div ref={holdShown} className="preview-report">
      <p>
        <strong className="preview-summary">{summary}</strong>
      </p>
      <NoteDetails summary="查看实际写入设置" notes={listOf(details)} />
      {listOf(warnings).map((warning, index) => (
        <p key={index} className="capability-warning">
          {warning}
        </p>
      ))}
      {blocked !== null && (
        <p ref={refusal} className="inline-note blocking-note" role="alert">
          {blocked}
        </p>
      )}
    </div>
  );
}
