export const appVersion = "0.1.6";

export const stepLabels = ["中转站", "客户端", "API 密钥", "选择模型"] as const;

export const stepTitles = ["选择中转站", "选择要导入的客户端", "输入你的 API 密钥", "选择要导入的模型"] as const;

export function stepIntro(step: number, stationName: string): string {
  switch (step) {
    case 0:
      return "默认使用 quillmark，也可以选择其他中转站。";
    case 1:
      return "先选择产品，再选择你实际使用的入口。";
    case 2:
      return `使用 ${stationName} 的密钥，获取你可以选择的模型。`;
    default:
      return "勾选需要的模型，并指定一个默认模型。";
  }
}

export const pageSentences = {
  statusAtStart: "无法读取客户端状态，请重新打开连接器。",
  statusAfterImport: "配置已导入，但状态刷新失败。请重新打开应用查看备份。",
  pending: "上次导入被中断，请先通过下方入口恢复配置。",
  previewLabel: "界面预览 · 获取模型和导入需使用桌面版",
  previewDetection: "桌面应用会自动检测安装情况",
  previewFetch: "这是界面预览，请在桌面应用中获取模型并导入。",
} as const;
