import { Terminal } from "lucide-react";
import { productOf } from "./models";

const strokeAngles = [0, 30, 60, 90, 120, 150];

// Codex shows a terminal; Claude a six-stroke star in the current text colour.
export function ClientIcon({ client, size = 24 }: { client: string; size?: number }) {
  if (productOf(client) === "codex") return <Terminal size={size} strokeWidth={1.6} aria-hidden="true" />;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      aria-hidden="true"
    >
      {strokeAngles.map((angle) => (
        <line key={angle} x1="12" y1="2.5" x2="12" y2="21.5" transform={`rotate(${angle} 12 12)`} />
      ))}
    </svg>
  );
}
