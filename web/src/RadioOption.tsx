import type { ReactNode } from "react";

// The class of a choice, with "is-selected" while it is the chosen one.
export const selectedClass = (base: string, selected: boolean) => (selected ? `${base} is-selected` : base);

export interface RadioOptionProps {
  className: string;
  name: string;
  value: string;
  checked: boolean;
  onChoose: () => void;
  children: ReactNode;
}

// One choice of a radio group drawn as a card: the whole label takes the click, and the native radio
// button inside it keeps the keyboard and assistive technology working.
export function RadioOption({ className, name, value, checked, onChoose, children }: RadioOptionProps) {
  return (
    <label className={className}>
      <input type="radio" name={name} value={value} checked={checked} onChange={onChoose} />
      {children}
    </label>
  );
}
