// Notes folded away under a summary line; nothing is drawn when there are none.
export function NoteDetails({ summary, notes }: { summary: string; notes: readonly string[] }) {
  if (notes.length === 0) return null;
  return (
    <details className="compatibility-details">
      <summary>{summary}</summary>
      {notes.map((note, index) => (
        <p key={index}>{note}</p>
      ))}
    </details>
  );
}
