import { createRoot } from "react-dom/client";
import { SetupWizard } from "./SetupWizard";
import { applyTheme, loadTheme } from "./theme";
import "./styles.css";

// Before the first render, so that a dark-theme user never sees a light frame.
applyTheme(loadTheme());

const root = document.getElementById("root");
if (root) createRoot(root).render(<SetupWizard />);
