import { createRoot } from "react-dom/client";
import { SetupWizard } from "./SetupWizard";
import "./styles.css";

const root = document.getElementById("root");
if (root) createRoot(root).render(<SetupWizard />);
