// What the workspace shows when nothing is previewed and no change waits.

import { useAppStore } from "../store";
import { isKnownBusy } from "../taskRules/status";
import { folderName } from "./formats";
import { RecentTasks } from "./RecentTasks";

export function homeTexts(rootPath: string | null, busyCount: number) {
  const folder = rootPath ? folderName(rootPath) : null;
  if (busyCount > 0) {
    return {
      working: true,
      title: folder ? `Zavo está trabalhando em ${folder}` : "Zavo está trabalhando",
      subtitle: `${busyCount} tarefa${busyCount > 1 ? "s" : ""} em andamento — acompanhe o progresso no painel ao lado.`,
    };
  }
  return {
    working: false,
    title: folder ? `Pronto para trabalhar em ${folder}` : "Escolha uma pasta de trabalho",
    subtitle: folder
      ? "Abra um arquivo no Explorador para visualizá-lo aqui, ou descreva a tarefa para o Zavo."
      : "Use “Abrir pasta” no Explorador para dizer onde o Zavo pode trabalhar.",
  };
}

export function HomeView() {
  const rootPath = useAppStore((s) => s.scope?.root_path || null);
  const busyCount = useAppStore((s) => s.tasks.filter((t) => isKnownBusy(t.status)).length);
  const texts = homeTexts(rootPath, busyCount);
  return (
    <div className="home-view">
      <div className="section-label">Área de trabalho</div>
      <h1 className="home-title">
        {texts.working && (
          <i className="codicon codicon-loading codicon-modifier-spin" aria-hidden="true" />
        )}
        {texts.title}
      </h1>
      <p className="home-subtitle">{texts.subtitle}</p>
      <RecentTasks />
    </div>
  );
}
