// Portuguese activity labels for agent tools, shared by every view that names
// a tool (conversation rows, live activity, review cards, batch buttons).

const LABELS: Readonly<Record<string, string>> = {
  file_read: "lendo arquivo",
  file_write: "escrevendo arquivo",
  file_edit: "editando arquivo",
  file_delete: "apagando arquivo",
  file_move: "movendo arquivo",
  file_rename: "renomeando arquivo",
  photos_info: "lendo os dados das fotos",
  photos_rename: "renomeando fotos",
  photo_edit: "editando foto",
  sheets_compare: "comparando planilhas",
  sheets_check: "conferindo a planilha",
  sheets_normalize: "normalizando planilha",
  dashboard_generate: "gerando dashboard",
  dir_list: "listando pasta",
  text_search: "buscando texto",
  doc_read: "lendo documento",
  doc_compare: "comparando documentos",
  docx_generate: "gerando documento",
  docx_fill_template: "preenchendo documento",
  docx_list_placeholders: "lendo modelo de documento",
  xlsx_generate: "gerando planilha",
  pdf_extract_text: "lendo PDF",
  pdf_ocr: "lendo PDF",
  pdf_export_txt: "exportando PDF",
  pdf_vision_describe: "analisando PDF",
  audio_transcribe: "transcrevendo áudio",
  run_tests: "rodando os testes",
  list_packages: "conferindo os pacotes instalados",
  install_packages: "instalando pacotes",
  command_output_read: "lendo a saída do comando",
  chart_classify_profile: "analisando gráfico",
  chart_detect_axis_box: "analisando gráfico",
  chart_extract_series: "lendo dados do gráfico",
  chart_generate_analytical: "gerando gráfico",
  chart_trace_from_seeds: "traçando gráfico",
  shell_execute: "executando comando",
  detect_hardware: "detectando hardware",
  ollama_pull_model: "baixando modelo",
  ollama_list_models: "consultando modelos instalados",
  test_api_key: "testando chave",
  write_config: "gravando configuração",
  consultar_manual: "consultando o manual",
  consultar_reforco: "consultando o reforço",
  catalogo: "consultando o catálogo",
  ask_user: "perguntando",
  propose_plan: "propondo um plano",
  task_complete: "concluindo a tarefa",
  delegate_subagent: "delegando uma etapa",
  critic_verdict: "avaliando o resultado",
  record_reroute: "ajustando a rota",
  registrar_achado: "registrando um achado",
  sinalizar_convergencia: "sinalizando convergência",
  request_scope_expansion: "pedindo acesso a mais pastas",
  artifact_validate: "validando o arquivo gerado",
};

const FALLBACK = "processando";

/** The lower-case label of a tool, as it reads inside a sentence. */
export function toolActivity(toolName: string | null | undefined): string {
  if (!toolName || !Object.hasOwn(LABELS, toolName)) return FALLBACK;
  return LABELS[toolName];
}

/** The label as it stands alone: a row title, a card header, a button. */
export function toolLabel(toolName: string | null | undefined): string {
  const label = toolActivity(toolName);
  return label.charAt(0).toUpperCase() + label.slice(1);
}
