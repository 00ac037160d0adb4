import {
  ArrowLeft,
  ArrowRight,
  Check,
  CircleAlert,
  LoaderCircle,
  Moon,
  RotateCcw,
  ShieldCheck,
  Sun,
  X,
} from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { AboutDialog } from "./AboutDialog";
import { ClientStep } from "./ClientStep";
import { editionOf, initialEdition } from "./clients";
import { failureText, invokeCommand, isDesktopShell, type AppStatus, type ClientStatus } from "./commands";
import { ImportResultScreen, type ImportResult } from "./ImportResultScreen";
import {
  focusTargetOrTitle,
  focusTitle,
  guardRepeatedPresses,
  onePerClick,
  stepTitle,
  useScreen,
  type FocusTarget,
} from "./interaction";
import { badKeySentence, keyTooLong, KeyStep } from "./KeyStep";
import { ModelStep } from "./ModelStep";
import { emptySelection, toggledSelection, type DiscoveryResult, type ModelSelection } from "./models";
import { defaultOptions, effectiveSetupOptions, type SetupOptions, type ToolSearchMode } from "./options";
import {
  PreviewScheduler,
  previewKey as makePreviewKey,
  selectionInput,
  shownPreview,
  type PreviewReport,
  type PreviewState,
} from "./preview";
import { RestoreDialog } from "./RestoreDialog";
import { revealSentence } from "./reveal";
import { StationDialog } from "./StationDialog";
import { chosenStationRadio, StationStep } from "./StationStep";
import {
  currentStationOf,
  loadStationStore,
  saveStationStore,
  stationList,
  stationSentences,
  withSavedStation,
  withoutStation,
  type Station,
  type StationStore,
} from "./stations";
import { appVersion, pageSentences, stepIntro, stepLabels, stepTitles } from "./steps";
import { applyTheme, loadTheme, safeStorage, type Theme } from "./theme";

type Operation = "discover" | "import" | null;
type StationDialogState = { mode: "closed" } | { mode: "adding" } | { mode: "editing"; station: Station };

const storage = safeStorage();

const keyField: FocusTarget = () => document.getElementById("api-key");

export function SetupWizard() {
  const [theme, setTheme] = useState<Theme>(() => loadTheme(storage));
  const [step, setStep] = useState(0);
  const [furthestStep, setFurthestStep] = useState(0);
  const [stationStore, setStationStore] = useState<StationStore>(() => loadStationStore(storage));
  const [stationDialog, setStationDialog] = useState<StationDialogState>({ mode: "closed" });
  const [edition, setEdition] = useState(initialEdition);
  const [keyInput, setKeyInput] = useState("");
  const [keyVisible, setKeyVisible] = useState(false);
  const [modelDiscovery, setModelDiscovery] = useState<DiscoveryResult | null>(null);
  const [selection, setSelection] = useState<ModelSelection>(emptySelection);
  const [modelSearch, setModelSearch] = useState("");
  const [toolSearchMode, setToolSearchMode] = useState<ToolSearchMode>("auto");
  const [setupOptions, setSetupOptions] = useState<SetupOptions>(defaultOptions);
  const [previewState, setPreviewState] = useState<PreviewState>(null);
  const [appStatus, setAppStatus] = useState<AppStatus | null>(null);
  const [operation, setOperation] = useState<Operation>(null);
  const [message, setMessage] = useState("");
  // Counts the messages shown, so that one repeating the last sentence is brought into view again.
  const [messagesShown, setMessagesShown] = useState(0);
  // The control the shown message is about: focus goes there when the message is closed.
  const messageAbout = useRef<FocusTarget>(stepTitle);
  const [importResult, setImportResult] = useState<ImportResult | null>(null);
  const [restoredNotice, setRestoredNotice] = useState(false);
  const [restoreOpen, setRestoreOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);

  const busy = operation !== null;
  const fetchButton = useRef<HTMLButtonElement>(null);
  const importButton = useRef<HTMLButtonElement>(null);
  const stations = stationList(stationStore);
  const currentStation = currentStationOf(stationStore);
  const currentEdition = editionOf(edition);
  const clientStatus: ClientStatus | undefined = appStatus?.clients.find((c) => c.client === edition);
  const blocked = typeof clientStatus?.compatibility?.blocked === "string";

  const effectiveOptions = useMemo(
    () => effectiveSetupOptions(edition, selection.ids, setupOptions),
    [edition, selection.ids, setupOptions],
  );
  const previewKey = makePreviewKey(modelDiscovery, selection, toolSearchMode, effectiveOptions);
  const preview = shownPreview(previewState, previewKey);
  const shownReport = preview !== null && "value" in preview ? preview.value : null;
  const canImport =
    !busy &&
    modelDiscovery !== null &&
    selection.ids.length > 0 &&
    shownReport !== null &&
    typeof shownReport.blocked !== "string" &&
    clientStatus?.pending !== true &&
    !blocked;

  const refreshStatus = useCallback(async () => {
    if (!isDesktopShell) return;
    setAppStatus(await invokeCommand<AppStatus>("app_status"));
  }, []);

  useEffect(() => {
    applyTheme(theme, document.documentElement, storage);
  }, [theme]);

  // A sentence in the feedback area, and the control it is about.
  const showMessage = (text: string, about: FocusTarget = stepTitle) => {
    messageAbout.current = about;
    setMessage(text);
    setMessagesShown((count) => count + 1);
  };

  useEffect(() => {
    refreshStatus().catch(() => showMessage(pageSentences.statusAtStart));
  }, [refreshStatus]);

  // Before the browser draws the new screen: the control that had focus (the import button, for the
  // result screen) may have gone with the old one, and focus must not rest on the page body for a frame.
  useLayoutEffect(() => {
    window.scrollTo(0, 0);
    focusTitle();
  }, [step, importResult]);
  useScreen([step, importResult]);
  useEffect(guardRepeatedPresses, []);

  // Focus asked for by an action whose target is enabled or drawn only by the render the action causes.
  const pendingFocus = useRef<FocusTarget | null>(null);
  const focusAfterRender = (target: FocusTarget) => {
    pendingFocus.current = target;
  };
  useEffect(() => {
    const target = pendingFocus.current;
    if (target === null) return;
    pendingFocus.current = null;
    focusTargetOrTitle(target);
  });

  // A sentence that answers an action comes into view as it is shown, after focus has gone where the
  // action sends it: out of sight, it reads as if nothing happened. The interrupted import's notice
  // follows the chosen entry: it comes into view when the status first reports it and whenever
  // another entry it concerns is chosen.
  const messageNotice = useRef<HTMLDivElement>(null);
  const pendingNotice = useRef<HTMLDivElement>(null);
  const pendingFor = clientStatus?.pending === true ? edition : null;
  useEffect(() => {
    if (messagesShown > 0) revealSentence(messageNotice.current);
  }, [messagesShown]);
  useEffect(() => {
    if (pendingFor !== null) revealSentence(pendingNotice.current);
  }, [pendingFor]);

  // Only the last of a quick series of changes is previewed, and only its answer is kept.
  const scheduler = useRef<PreviewScheduler | null>(null);
  scheduler.current ??= new PreviewScheduler(
    (input) => invokeCommand<PreviewReport>("preview_config", { input }),
    (state) => setPreviewState(state),
  );
  useEffect(() => {
    const input =
      modelDiscovery !== null && selection.ids.length > 0 && isDesktopShell
        ? selectionInput(modelDiscovery, selection, toolSearchMode, effectiveOptions)
        : null;
    scheduler.current?.update(previewKey, input);
    // The key holds every value the input is made of.
  }, [previewKey]);
  useEffect(() => () => scheduler.current?.cancel(), []);

  const resetFlow = () => {
    setModelDiscovery(null);
    setToolSearchMode("auto");
    setSetupOptions(defaultOptions);
    setPreviewState(null);
    setSelection(emptySelection);
    setModelSearch("");
    setMessage("");
    setImportResult(null);
    setRestoredNotice(false);
  };

  // The key lives only in page memory: dropped, and hidden again, whenever the flow starts over.
  const forgetKey = () => {
    setKeyInput("");
    setKeyVisible(false);
  };

  const goToStep = (index: number) => {
    setStep(index);
    setFurthestStep((furthest) => Math.max(furthest, index));
    setMessage("");
  };

  const applyStationStore = (store: StationStore) => {
    resetFlow();
    forgetKey();
    setFurthestStep(0);
    setStationStore(store);
    if (!saveStationStore(store, storage)) showMessage(stationSentences.notStored, chosenStationRadio);
  };

  const chooseStation = (id: string) => {
    if (id === stationStore.selected) return;
    applyStationStore({ ...stationStore, selected: id });
  };

  const saveStation = (station: Station) => {
    applyStationStore(withSavedStation(stationStore, station));
    setStationDialog({ mode: "closed" });
  };

  const deleteStation = (id: string) => {
    applyStationStore(withoutStation(stationStore, id));
    setStationDialog({ mode: "closed" });
  };

  // Stable, so that a tick redraws only the rows whose state changed.
  const toggleModel = useCallback(
    (id: string, ticked: boolean) => setSelection((current) => toggledSelection(current, id, ticked)),
    [],
  );
  const setDefaultModel = useCallback(
    (id: string) => setSelection((current) => (current.ids.includes(id) ? { ...current, defaultId: id } : current)),
    [],
  );

  const chooseEdition = (id: string) => {
    if (id === edition) return;
    setEdition(id);
    resetFlow();
    forgetKey();
    setFurthestStep(1);
  };

  const editKey = (text: string) => {
    setKeyInput(text);
    resetFlow();
    setFurthestStep(2);
  };

  const fetchModels = async (event: FormEvent) => {
    event.preventDefault();
    const apiKey = keyInput.trim();
    if (busy || apiKey === "") return;
    resetFlow();
    if (keyTooLong(apiKey)) {
      showMessage(badKeySentence, keyField);
      focusAfterRender(keyField);
      return;
    }
    if (!isDesktopShell) {
      showMessage(pageSentences.previewFetch, keyField);
      return;
    }
    setOperation("discover");
    // The key field and its toggle are disabled while the models are fetched; the busy button, which
    // stays focusable, holds focus until the answer comes.
    fetchButton.current?.focus();
    try {
      const discovery = await invokeCommand<DiscoveryResult>("discover_models", {
        input: { client: edition, baseUrl: currentStation.baseUrl, apiKey },
      });
      setModelDiscovery(discovery);
      goToStep(3);
    } catch (failure) {
      showMessage(failureText(failure, "获取失败，请稍后重试。"), keyField);
      focusAfterRender(keyField);
    } finally {
      setOperation(null);
    }
  };

  const importSelection = async () => {
    if (!canImport || modelDiscovery === null) return;
    setOperation("import");
    setMessage("");
    try {
      const result = await invokeCommand<ImportResult>("import_config", {
        input: selectionInput(modelDiscovery, selection, toolSearchMode, effectiveOptions),
      });
      setImportResult(result);
      forgetKey();
      setModelDiscovery(null);
      try {
        await refreshStatus();
      } catch {
        showMessage(pageSentences.statusAfterImport);
      }
    } catch (failure) {
      showMessage(failureText(failure, "导入失败，请稍后重试。"), () => importButton.current);
    } finally {
      setOperation(null);
    }
  };

  const configureAnother = () => {
    resetFlow();
    forgetKey();
    setStep(0);
    setFurthestStep(0);
  };

  // The restore dialog awaits this; a failed status refresh is its to report.
  const afterRestore = async (client: string) => {
    resetFlow();
    setEdition(client === "codex" ? "codex-desktop" : client);
    forgetKey();
    setRestoredNotice(true);
    setStep(0);
    setFurthestStep(0);
    await refreshStatus();
  };

  const closeMessage = () => {
    setMessage("");
    focusAfterRender(messageAbout.current);
  };

  const stepEnabled = (index: number) =>
    !busy && importResult === null && index <= furthestStep && (index !== 3 || modelDiscovery !== null);

  const shellClass = step === 1 ? "app-shell client-step" : "app-shell";
  const cardClass = step === 3 && importResult === null ? "wizard-card models-card" : "wizard-card";
  const showFeedback = message !== "" || clientStatus?.pending === true || restoredNotice;

  return (
    <div className={shellClass}>
      <header className="app-header">
        <img className="brand-logo" src="/quillmark.svg" alt="Quillmark" />
        <div className="header-actions">
          <button type="button" className="restore-header-button" disabled={busy} onClick={() => setRestoreOpen(true)}>
            <RotateCcw size={14} aria-hidden="true" />
            恢复原配置
          </button>
          <button
            type="button"
            className="icon-button theme-button"
            aria-label={theme === "light" ? "切换深色外观" : "切换浅色外观"}
            title={theme === "light" ? "深色外观" : "浅色外观"}
            onClick={() => setTheme((t) => (t === "light" ? "dark" : "light"))}
          >
            {theme === "light" ? <Moon size={16} aria-hidden="true" /> : <Sun size={16} aria-hidden="true" />}
          </button>
        </div>
      </header>

      <main className="workspace">
        <div className="page-intro">
          <div>
            <h1>连接你的 AI 工具</h1>
            <p>从密钥到模型，按你的选择配置。</p>
          </div>
          <span className="local-label">本地配置</span>
        </div>
        {!isDesktopShell && <p className="preview-label">{pageSentences.previewLabel}</p>}

        <nav className="stepper" aria-label="配置步骤">
          <ol>
            {stepLabels.map((label, index) => {
              const current = index === step && importResult === null;
              const complete = index < step || importResult !== null;
              const classes = ["stepper-item", current ? "current" : "", complete ? "complete" : ""];
              return (
                <li key={label} className={classes.filter(Boolean).join(" ")}>
                  <button
                    type="button"
                    disabled={!stepEnabled(index)}
                    aria-current={current ? "step" : undefined}
                    onClick={onePerClick(() => goToStep(index))}
                  >
                    <span className="step-circle">
                      {complete ? <Check size={13} strokeWidth={2.4} aria-hidden="true" /> : index + 1}
                    </span>
                    <span className="step-label">{label}</span>
                  </button>
                </li>
              );
            })}
          </ol>
        </nav>

        <section className={cardClass} aria-busy={busy} aria-labelledby="step-title">
          {importResult !== null ? (
            <ImportResultScreen result={importResult} entryName={currentEdition.name} stationName={currentStation.name} />
          ) : (
            <>
              <div className="card-heading">
                <p className="eyebrow">STEP 0{step + 1} / 04</p>
                <h2 id="step-title" tabIndex={-1}>
                  {stepTitles[step]}
                </h2>
                <p>{stepIntro(step, currentStation.name)}</p>
              </div>

              {step === 0 && (
                <StationStep
                  stations={stations}
                  currentId={currentStation.id}
                  busy={busy}
                  onChoose={chooseStation}
                  onEdit={(station) => setStationDialog({ mode: "editing", station })}
                  onAdd={() => setStationDialog({ mode: "adding" })}
                />
              )}
              {step === 1 && <ClientStep edition={edition} status={clientStatus} busy={busy} onChoose={chooseEdition} />}
              {step === 2 && (
                <KeyStep
                  station={currentStation}
                  edition={edition}
                  keyInput={keyInput}
                  keyVisible={keyVisible}
                  busy={busy}
                  onKeyChange={editKey}
                  onToggleVisible={() => setKeyVisible((visible) => !visible)}
                  onSubmit={(event) => void fetchModels(event)}
                />
              )}
              {step === 3 && modelDiscovery !== null && (
                <ModelStep
                  edition={edition}
                  discovery={modelDiscovery}
                  selection={selection}
                  search={modelSearch}
                  toolSearchMode={toolSearchMode}
                  options={effectiveOptions}
                  preview={preview}
                  busy={busy}
                  onSelection={setSelection}
                  onToggle={toggleModel}
                  onSetDefault={setDefaultModel}
                  onSearch={setModelSearch}
                  onToolSearch={setToolSearchMode}
                  onOptions={setSetupOptions}
                />
              )}
            </>
          )}

          {showFeedback && (
            <div className="feedback-area">
              {clientStatus?.pending && (
                <div ref={pendingNotice} className="notice notice-error" role="alert">
                  <CircleAlert size={15} aria-hidden="true" />
                  <span>{pageSentences.pending}</span>
                </div>
              )}
              {message && (
                <div ref={messageNotice} className="notice notice-error" role="alert">
                  <CircleAlert size={15} aria-hidden="true" />
                  <span>{message}</span>
                  <button type="button" className="notice-close" aria-label="关闭提示" onClick={closeMessage}>
                    <X size={14} aria-hidden="true" />
                  </button>
                </div>
              )}
              {restoredNotice && (
                <div className="notice notice-success" role="status">
                  <Check size={15} aria-hidden="true" />
                  <span>已恢复 {currentEdition.name} 导入前的配置。</span>
                </div>
              )}
            </div>
          )}

          <div className="card-actions">
            {importResult !== null ? (
              <>
                <span className="action-hint">
                  <ShieldCheck size={14} aria-hidden="true" />
                  原配置已备份
                </span>
                <button type="button" className="primary-button" onClick={onePerClick(configureAnother)}>
                  配置另一个客户端
                  <ArrowRight size={15} aria-hidden="true" />
                </button>
              </>
            ) : (
              <>
                {step === 0 ? (
                  <span className="action-hint">每次连接只使用一个中转站</span>
                ) : (
                  <button
                    type="button"
                    className="back-button"
                    disabled={busy}
                    onClick={onePerClick(() => goToStep(step - 1))}
                  >
                    <ArrowLeft size={15} aria-hidden="true" />
                    上一步
                  </button>
                )}
                {(step === 0 || step === 1) && (
                  <button
                    type="button"
                    className="primary-button"
                    disabled={busy || (step === 1 && blocked)}
                    onClick={onePerClick(() => goToStep(step + 1))}
                  >
                    下一步
                    <ArrowRight size={15} aria-hidden="true" />
                  </button>
                )}
                {step === 2 && (
                  <button
                    ref={fetchButton}
                    type="submit"
                    form="key-form"
                    className="primary-button"
                    disabled={operation !== "discover" && (busy || keyInput.trim() === "")}
                    aria-disabled={operation === "discover" || undefined}
                    onClick={onePerClick()}
                  >
                    <ActionLabel busy={operation === "discover"} busyText="正在获取模型…" text="获取可用模型" />
                  </button>
                )}
                {step === 3 && (
                  <button
                    ref={importButton}
                    type="button"
                    className="primary-button"
                    disabled={!canImport && operation !== "import"}
                    aria-disabled={operation === "import" || undefined}
                    onClick={onePerClick(() => void importSelection())}
                  >
                    <ActionLabel busy={operation === "import"} busyText="正在导入…" text={`导入 ${currentEdition.name}`} />
                  </button>
                )}
              </>
            )}
          </div>
        </section>

        <div className="below-card">
          <span className="below-card-note">
            <ShieldCheck size={14} aria-hidden="true" />
            导入前自动备份原配置
          </span>
          {clientStatus?.hasBackup && (
            <button type="button" className="text-button" disabled={busy} onClick={() => setRestoreOpen(true)}>
              <RotateCcw size={12} aria-hidden="true" />
              恢复 {currentEdition.name} 配置
            </button>
          )}
        </div>
      </main>

      <footer className="app-footer">
        <span>quillmark</span>
        <button type="button" className="version-button" onClick={() => setAboutOpen(true)}>
          v{appVersion} · 关于
        </button>
      </footer>

      {stationDialog.mode !== "closed" && (
        <StationDialog
          station={stationDialog.mode === "editing" ? stationDialog.station : null}
          stations={stations}
          onSave={saveStation}
          onDelete={deleteStation}
          onClose={() => setStationDialog({ mode: "closed" })}
        />
      )}
      {restoreOpen && (
        <RestoreDialog initialClient={edition} onClose={() => setRestoreOpen(false)} onRestored={afterRestore} />
      )}
      {aboutOpen && <AboutDialog close={() => setAboutOpen(false)} />}
    </div>
  );
}

// A primary button's text: the spinner while its own operation runs, else the text and an arrow.
function ActionLabel({ busy, busyText, text }: { busy: boolean; busyText: string; text: string }) {
  return busy ? (
    <>
      <LoaderCircle className="spinning" size={15} aria-hidden="true" />
      {busyText}
    </>
  ) : (
    <>
      {text}
      <ArrowRight size={15} aria-hidden="true" />
    </>
  );
}
