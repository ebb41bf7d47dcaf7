// The agent's modules: families of work, each with ready-made requests whose
// "<…>" runs are slots for the user to fill. The identifier travels with the
// task as `module_id`.

export interface ModuleTemplate {
  label: string;
  text: string;
}

export interface AgentModule {
  id: string;
  title: string;
  icon: string;
  onAtStart: boolean;
  description: string;
  templates: ModuleTemplate[];
}

export const MODULES: AgentModule[] = [
  {
    id: "general",
    title: "Módulo Geral",
    icon: "compass",
    onAtStart: true,
    description:
      'Para pedidos que não são exatamente um dos toolboxes abaixo, ou que combinam mais de um (ex.: "organize esta pasta e me avise quais contratos vencem em 30 dias"). Sem vocabulário fixo — decompõe o pedido e combina as ferramentas que fizerem sentido. É o modo usado automaticamente quando nenhum toolbox está ativo ou quando o roteador não reconhece o pedido com confiança.',
    templates: [
      {
        label: "Pedido livre",
        text: "<descreva o que você precisa — o Zavo decompõe e combina as ferramentas necessárias>",
      },
    ],
  },
  {
    id: "pdf",
    title: "PDF Toolkit",
    icon: "file-pdf",
    onAtStart: true,
    description: "Reconhecimento de texto, extração, resumo, edição, exportação e geração de TXT.",
    templates: [
      { label: "Resumir este PDF", text: "Resuma o PDF <caminho.pdf> em até 300 palavras." },
      {
        label: "Extrair texto de todas as páginas",
        text: "Extraia o texto de todas as páginas do PDF <caminho.pdf>.",
      },
      {
        label: "Reconhecer o texto de PDF escaneado",
        text: "Reconheça o texto do PDF escaneado <caminho.pdf>.",
      },
      {
        label: "Exportar texto para TXT",
        text: "Exporte o texto do PDF <caminho.pdf> para um arquivo .txt.",
      },
    ],
  },
  {
    id: "data",
    title: "Análise de Dados / Dashboards",
    icon: "graph-line",
    onAtStart: false,
    description: "Cruzamento de dados, comparação e geração de visuais (pandas + gráficos).",
    templates: [
      { label: "Criar dashboard", text: "Crie um dashboard com os dados de <arquivo.csv>." },
      {
        label: "Comparar duas planilhas",
        text: "Compare as planilhas <a.xlsx> e <b.xlsx> e aponte diferenças.",
      },
    ],
  },
  {
    id: "photo",
    title: "Relatório Fotográfico",
    icon: "device-camera",
    onAtStart: false,
    description: "Edição, corte, texto em foto, renomeação em lote e montagem de relatório.",
    templates: [
      {
        label: "Renomear fotos em lote",
        text: "Renomeie as fotos de <pasta> com numeração sequencial.",
      },
      {
        label: "Montar relatório com campos customizados",
        text: "Monte um relatório fotográfico com os campos: data, local, observações.",
      },
    ],
  },
  {
    id: "sheets",
    title: "Planilhas inteligentes",
    icon: "table",
    onAtStart: false,
    description: "Limpeza, normalização, detecção de inconsistência e fórmulas por descrição.",
    templates: [
      {
        label: "Normalizar planilha",
        text: "Normalize a planilha <arquivo.xlsx>: padronize colunas e datas.",
      },
      {
        label: "Detectar inconsistências",
        text: "Encontre inconsistências na planilha <arquivo.xlsx>.",
      },
    ],
  },
  {
    id: "meeting",
    title: "Transcrição/resumo de reunião",
    icon: "mic",
    onAtStart: false,
    description: "Áudio para ata estruturada.",
    templates: [
      {
        label: "Transcrever reunião",
        text: "Transcreva o áudio <audio.mp3> e gere uma ata estruturada.",
      },
    ],
  },
  {
    id: "chart",
    title: "Extração de Curvas e Gráficos",
    icon: "graph",
    onAtStart: false,
    description:
      "Lê números de um gráfico (curva de proteção elétrica, série agronômica, sinal de onda, curva dose-resposta, o que for) em PDF/imagem: classifica o gráfico, calibra os eixos e extrai a série em CSV — ou calcula a curva a partir de uma fórmula conhecida, sem ler a imagem, quando os parâmetros do modelo já são conhecidos.",
    templates: [
      {
        label: "Extrair série de um gráfico",
        text: "Extraia a série de dados do gráfico na página <N> de <arquivo.pdf>.",
      },
      {
        label: "Calcular curva por fórmula",
        text: "Calcule a curva <descreva a fórmula e os parâmetros conhecidos, ex.: curva de proteção IEC, dose-resposta, decaimento> na faixa de <x mínimo> a <x máximo>.",
      },
    ],
  },
  {
    id: "compare",
    title: "Comparador de documentos/versões",
    icon: "diff",
    onAtStart: false,
    description: "Diferenças entre revisões de documentos.",
    templates: [
      {
        label: "Comparar versões",
        text: "Compare as versões <v1.docx> e <v2.docx> e liste as alterações.",
      },
    ],
  },
  {
    id: "forms",
    title: "Preenchimento assistido de formulário/laudo",
    icon: "edit",
    onAtStart: false,
    description: "Extração de dados → template padronizado.",
    templates: [
      {
        label: "Preencher laudo a partir de dados",
        text: "Preencha o laudo <template.docx> com os dados de <fonte>.",
      },
    ],
  },
  {
    id: "inspection",
    title: "Vistoria técnica",
    icon: "map",
    onAtStart: false,
    description: "Fotos + observações soltas → relatório padronizado.",
    templates: [
      {
        label: "Gerar relatório de vistoria",
        text: "Gere um relatório de vistoria a partir das fotos de <pasta> e das observações abaixo.",
      },
    ],
  },
  {
    id: "code",
    title: "Programador",
    icon: "code",
    onAtStart: false,
    description:
      "Escreve, corrige e estende código (scripts, programas, bibliotecas em Python e JS/TS) na pasta do projeto, com testes rodados e instalação de pacotes Python quando faltar.",
    templates: [
      {
        label: "Criar um programa",
        text: "Crie um programa em Python que <o que ele deve fazer>, com testes, na pasta <pasta do projeto>.",
      },
      {
        label: "Corrigir um erro",
        text: "O código em <pasta do projeto> dá este erro: <mensagem>. Encontre a causa, corrija e rode os testes.",
      },
      {
        label: "Escrever testes",
        text: "Escreva testes para <arquivo.py> cobrindo os casos principais e de borda, e rode-os.",
      },
    ],
  },
];

/** The switches every fresh toolbox starts from. */
export const initialSwitches = (): Record<string, boolean> =>
  Object.fromEntries(MODULES.map((m) => [m.id, m.onAtStart]));

const PREVIEW_CHARS = 200;

/** A procedure's card shows the start of its script, line breaks kept. */
export const scriptPreview = (script: string) =>
  script.length > PREVIEW_CHARS ? `${script.slice(0, PREVIEW_CHARS)}…` : script;
