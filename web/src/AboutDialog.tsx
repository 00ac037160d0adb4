import { ModalDialog } from "./ModalDialog";
import { appVersion } from "./steps";

export function AboutDialog({ close }: { close: () => void }) {
  return (
    <ModalDialog title="quillmark" close={close}>
      <p className="about-version">v{appVersion} · 本地 API 配置器</p>
      <p className="about-copy">
        把本机的 AI 编程客户端指向你选择的中转站，写入前自动备份原配置。界面由 React 与 Lucide 图标构建。
      </p>
      <p className="about-copy">仅保存站点名称和地址。密钥仅用于所选站点的请求及客户端配置，不写入浏览器存储。</p>
      <div className="dialog-actions">
        <button type="button" className="primary-button" onClick={close}>
          知道了
        </button>
      </div>
    </ModalDialog>
  );
}
