// The request that asks the agent to write down, as a reusable script, the
// technique of the task it has just done.

const LINES = [
  "Gere um roteiro genérico e reutilizável (Markdown) a partir do que você acabou de fazer nesta tarefa — a TÉCNICA que efetivamente FUNCIONOU, não o histórico da tarefa.",
  "PARTIDA A FRIO: quem executar este roteiro terá SÓ os arquivos de entrada, numa pasta nova. Nenhum script, rascunho, anotação, JSON intermediário, transcrição pronta ou arquivo de .zavo/ desta tarefa vai existir. O roteiro tem de levar das entradas ao resultado sozinho.",
  "ANTES de escrever, leia o mapa do método desta tarefa (.zavo/zavo_metodo_*.md), se existir, e os scripts e anotações na versão final (em .zavo/ e na pasta) — parte do histórico pode estar resumida e o detalhe exato está neles. Eles são a sua FONTE: o roteiro não pode mandar rodá-los nem citá-los por nome ou caminho.",
  "Estrutura obrigatória:",
  "1. Entradas — cada entrada marcada como OBRIGATÓRIA (não há como produzi-la a partir das outras) ou OPCIONAL (o usuário pode fornecer, mas o método consegue produzir — diga em que passo da Fase A). Para cada uma: tipo e quantidade de arquivos, condições mínimas (formato, resolução) e quando parar porque é inviável. O roteiro COMEÇA por um passo 0: perguntar ao usuário com quais dados ele vai trabalhar — confirmar as obrigatórias e perguntar quais das opcionais ele tem — e seguir o caminho correspondente.",
  "2. Variáveis — tabela com cada {PLACEHOLDER} usado no roteiro e a origem dele: entrada do usuário, derivada na Fase A, decisão humana ou parâmetro medido. Nenhuma variável sem origem.",
  "3. Fase A — das entradas aos insumos do método. Tudo o que esta execução recebeu pronto ou descobriu no caminho (medidas, limiares, faixas, contagens, transcrições, referências) vira passo que PRODUZ esse insumo a partir das entradas. Parâmetro que dependeu do arquivo vira medição, não número fixo.",
  "4. Fase B — o método. Os passos que funcionaram, com os parâmetros finais que valem como regra (não aproximados) e o CÓDIGO ESSENCIAL embutido no próprio roteiro: Python curto, parametrizado por argumentos, sem caminhos nem dados desta execução.",
  "5. Decisões humanas — onde a execução tem de parar e perguntar ao usuário, e o que perguntar. Inclua as intervenções do usuário nesta tarefa que mudaram o rumo: insumo que ele forneceu vira Entrada (opcional se o método consegue produzi-lo; obrigatória só se não consegue); decisão que ele tomou vira pergunta deste bloco; orientação de método (o que medir, contar, conferir) vira passo da Fase A ou B, para não depender dele da próxima vez.",
  "6. Aceite — critérios objetivos que podem falhar (contagens, conferências, integridade dos arquivos) e o que fazer quando falham. Inclua pelo menos UM critério independente do método: algo que o próprio método não garante por construção (se o método força uma contagem, conferir essa contagem nunca falha e não detecta erro). Diga também como a conferência visual é feita, por partes pequenas e ampliadas, e não numa imagem só com tudo.",
  "7. Armadilhas — o que NÃO fazer e por quê, uma linha cada, sem narrar as tentativas que falharam.",
  "8. Ficha da execução — o que registrar a cada execução (parâmetros medidos, decisões tomadas, defeitos aceitos). Dado de uma execução específica vai para a ficha, nunca para o método.",
  "Descreva só o CAMINHO BEM-SUCEDIDO. Não refaça o trabalho, só descreva o processo. Responda só com o roteiro, INTEIRO no texto desta resposta — não o grave em arquivo nem responda com um resumo sobre ele: é o texto da resposta que vira o procedimento salvo.",
];

/** Lines 1–3 stand apart, 4–12 form one block, a blank line before the last. */
export const PROCEDURE_CAPTURE_REQUEST = [
  LINES.slice(0, 3).join("\n\n"),
  LINES.slice(3, 12).join("\n"),
  LINES[12],
].join("\n\n");
