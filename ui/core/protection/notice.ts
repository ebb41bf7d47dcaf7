// The sentence shown when the agent's run reports a data-protection problem.

const SENSITIVE_WITHOUT_PROTECTION =
  "Este material parece conter dados sensíveis, mas a proteção de dados desta pasta está desligada. Ligue o nível Rigoroso (recomendado para saúde e jurídico) pelo botão do escudo.";
const NAME_MODEL_MISSING =
  "O modelo de nomes não está instalado: nomes só são protegidos por rótulo e pelo glossário. Baixe o modelo pelo botão do escudo.";

export function protectionNotice(
  detail: Record<string, unknown> | null | undefined,
): string | null {
  if (!detail) return null;
  const sentences: string[] = [];
  if (detail.documento_sensivel === true) sentences.push(SENSITIVE_WITHOUT_PROTECTION);
  if (detail.ner_indisponivel === true) sentences.push(NAME_MODEL_MISSING);
  const keys = detail.chaves_sem_valor;
  if (Array.isArray(keys) && keys.length > 0) {
    sentences.push(
      `Algo não foi restaurado (${keys.map(String).join(", ")}): o modelo alterou uma chave e o texto ficou como veio.`,
    );
  }
  return sentences.length ? sentences.join(" ") : null;
}
