import { describe, expect, it } from "vitest";
import { protectionNotice } from "./notice";
import { looksSensitive } from "./sensitivity";

describe("sensitivity heuristic", () => {
  it.each([
    ["", false],
    ["liste os arquivos da pasta", false],
    ["Liste os arquivos", false],
    ["resuma o laudo de Maria", true],
    ["faça isso. Depois aquilo", false],
    ["pergunta? Resposta! Mais: Três", false],
    ["fim.   Começo", false],
    ["primeira linha\nSegunda linha", false],
    ["primeira linha  \r\n  Segunda", false],
    ["veja o contrato, Souza pediu", true],
    ["palavra comPedro dentro", true],
    ["sigla ONU sozinha", false],
    ["Ab só duas letras", false],
    ["nome com acento: Érica", false],
    ["falei com Érica ontem", true],
    ["falei com João", true],
    ["CPF 123.456.789-00", true],
    ["data 12/03/2024", true],
    ["conta 1-2345", true],
    ["número 1234", false],
    ["número 12345", true],
    ["versão 1.2", false],
    ["versão 1.2.3", true],
  ])("%j → %s", (text, flagged) => {
    expect(looksSensitive(text)).toBe(flagged);
  });
});

describe("protection notice", () => {
  const first =
    "Este material parece conter dados sensíveis, mas a proteção de dados desta pasta está desligada. Ligue o nível Rigoroso (recomendado para saúde e jurídico) pelo botão do escudo.";
  const second =
    "O modelo de nomes não está instalado: nomes só são protegidos por rótulo e pelo glossário. Baixe o modelo pelo botão do escudo.";
  it.each([
    [{}, null],
    [null, null],
    [{ documento_sensivel: false, ner_indisponivel: false, chaves_sem_valor: [] }, null],
    [{ documento_sensivel: "yes", chaves_sem_valor: "x" }, null],
    [{ documento_sensivel: true }, first],
    [{ ner_indisponivel: true, documento_sensivel: true }, `${first} ${second}`],
    [
      { chaves_sem_valor: ["<PESSOA_1>", "<CPF_2>"], ner_indisponivel: true },
      `${second} Algo não foi restaurado (<PESSOA_1>, <CPF_2>): o modelo alterou uma chave e o texto ficou como veio.`,
    ],
  ])("%j", (detail, notice) => {
    expect(protectionNotice(detail as Record<string, unknown> | null)).toBe(notice);
  });
});
