import { ChevronRight, Earth, Pencil, Plus } from "lucide-react";
import { useEffect, useRef } from "react";
import { RadioOption, selectedClass } from "./RadioOption";
import { revealFocusedLabel, revealInList } from "./reveal";
import { defaultStation, displayAddress, type Station } from "./stations";

// The radio button of the chosen station, which stands for its row when focus is given back to the list.
export function chosenStationRadio(): HTMLInputElement | null {
  return document.querySelector<HTMLInputElement>('.station-list input[name="station"]:checked');
}

export function StationEmblem({ station }: { station: Station }) {
  return station.id === defaultStation.id ? (
    <img className="brand-icon" src="/quillmark.svg" alt="" />
  ) : (
    <Earth size={22} strokeWidth={1.6} aria-hidden="true" />
  );
}

export interface StationStepProps {
  stations: Station[];
  currentId: string;
  busy: boolean;
  onChoose: (id: string) => void;
  onEdit: (station: Station) => void;
  onAdd: () => void;
}

export function StationStep({ stations, currentId, busy, onChoose, onEdit, onAdd }: StationStepProps) {
  const listRef = useRef<HTMLFieldSetElement>(null);

  // The chosen station is shown on load and after a save adds it at the end of a long list.
  useEffect(() => {
    const list = listRef.current;
    const row = list?.querySelector<HTMLElement>(".station-row.is-selected");
    if (list && row) revealInList(list, row);
  }, [currentId, stations.length]);

  return (
    <div className="step-content">
      <fieldset
        ref={listRef}
        className="station-list"
        disabled={busy}
        onFocus={(event) => {
          // The browser brings only the focused control into view; the whole row and its ring must be,
          // in the list and, from the keyboard, in the window too.
          const row = event.target.closest<HTMLElement>(".station-row");
          if (row && listRef.current) revealInList(listRef.current, row);
          revealFocusedLabel(event);
        }}
      >
        <legend className="sr-only">选择中转站（单选）</legend>
        {stations.map((station) => {
          const selected = station.id === currentId;
          const isDefault = station.id === defaultStation.id;
          return (
            <div key={station.id} className={selectedClass("station-row", selected)}>
              <RadioOption
                className="station-option"
                name="station"
                value={station.id}
                checked={selected}
                onChoose={() => onChoose(station.id)}
              >
                <span className="station-emblem">
                  <StationEmblem station={station} />
                </span>
                <span className="station-text">
                  <span className="station-name">
                    {station.name}
                    {isDefault && <span className="badge">默认</span>}
                  </span>
                  <span className="station-address">{displayAddress(station)}</span>
                </span>
                <span className="radio-indicator" aria-hidden="true" />
              </RadioOption>
              {!isDefault && (
                <button
                  type="button"
                  className="icon-button edit-station"
                  aria-label={`编辑 ${station.name}`}
                  disabled={busy}
                  onClick={() => onEdit(station)}
                >
                  <Pencil size={15} aria-hidden="true" />
                </button>
              )}
            </div>
          );
        })}
      </fieldset>
      <button type="button" className="add-station" disabled={busy} onClick={onAdd}>
        <span className="add-station-icon">
          <Plus size={18} aria-hidden="true" />
        </span>
        <span className="add-station-text">
          <span className="add-station-title">添加其他中转站</span>
          <span className="add-station-hint">填写名称和 API 地址</span>
        </span>
        <ChevronRight size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
