// The meeting module end to end in real Chromium: the toolbox's ready-made
// request "Transcrever reunião" runs on the real cloud service and agent
// engine with a scripted model that makes the calls a competent model
// makes; the real local worker holds the work folder (under its default data
// protection) and a scripted transcription endpoint on loopback speaks
// OpenAI's protocol (multipart/form-data to /v1/audio/transcriptions, read
// back here by the platform's own form parser). The user lets the recording
// go, the minutes appear as a .docx only after approval, hold the decisions
// of the transcript and open in LibreOffice; a refusal sends nothing.
// Run after building zavo-cloud and zavo-worker: node ui/e2e/moduleMeeting.mjs
// (ZAVO_E2E_ONLY picks scenarios by name).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { done, toldIn, runModuleSuite } from "./moduleSupport.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask, lastToolResult } from "./tasksPage.mjs";

const TRANSCRIPTION_KEY = "sk-transcricao-e2e";

// What the meeting said, as the transcription model hears it.
const SEGMENTS = [
  [0, 6.5, "Bom dia. Aqui é a Ana Souza; comigo estão o Bruno Lima e a Carla Dias."],
  [6.5, 14, "Pauta: a data de lançamento do aplicativo e o orçamento de marketing."],
  [14, 27.5, "Decidimos lançar o aplicativo em 15 de março."],
  [27.5, 41, "O orçamento de marketing fica em 40 mil reais, aprovado por todos."],
  [41, 55, "Ação: o Bruno prepara o plano de mídia até 28 de fevereiro."],
  [55, 63.2, "A Carla revisa o contrato com a agência até 5 de março. Encerrada."],
];

/** A short WAV made here: a tone is enough, the endpoint is scripted. */
function makeWav() {
  const dir = mkdtempSync(join(tmpdir(), "zavo-meeting-audio-"));
  const path = join(dir, "reuniao.wav");
  const script = `
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
    w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 440 * i / 16000)))
                           for i in range(16000 * 2)))
`;
  execFileSync("python3", ["-c", script, path]);
  return readFileSync(path);
}

/**
 * OpenAI's transcription endpoint as its API reference describes it: the
 * bearer key, a multipart form with `file` and `model`, verbose_json with
 * timed segments for whisper-1; refusals in its {"error": {...}} shape. The
 * reference as the official openai-python SDK encodes it:
 * src/openai/types/audio/transcription_create_params.py,
 * transcription_verbose.py, transcription_segment.py and
 * tests/api_resources/audio/test_transcriptions.py.
 */
async function startTranscriptionEndpoint() {
  const uploads = [];
  let received = 0;
  const refuse = (res, status, message, param = null, code = null) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ error: { message, type: "invalid_request_error", param, code } }));
  };
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    received++;
    if (req.method !== "POST" || req.url !== "/v1/audio/transcriptions") {
      return refuse(res, 404, `Invalid URL (${req.method} ${req.url})`);
    }
    if (req.headers.authorization !== `Bearer ${TRANSCRIPTION_KEY}`) {
      return refuse(res, 401, "Incorrect API key provided.", null, "invalid_api_key");
    }
    let form;
    try {
      form = await new Request("http://127.0.0.1/", {
        method: "POST",
        headers: { "content-type": req.headers["content-type"] ?? "" },
        body: Buffer.concat(chunks),
      }).formData();
    } catch {
      return refuse(res, 400, "Could not parse multipart form");
    }
    const file = form.get("file");
    const model = form.get("model");
    if (!model) return refuse(res, 400, "you must provide a model parameter");
    if (!file || typeof file === "string") {
      return refuse(res, 400, "1 validation error for Request\nbody -> file\n  field required");
    }
    uploads.push({
      name: file.name,
      type: file.type,
      bytes: Buffer.from(await file.arrayBuffer()),
      fields: Object.fromEntries([...form.entries()].filter(([k]) => k !== "file")),
    });
    const text = SEGMENTS.map(([, , t]) => t).join(" ");
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(
      JSON.stringify({
        task: "transcribe",
        language: "portuguese",
        duration: SEGMENTS.at(-1)[1],
        text,
        segments: SEGMENTS.map(([start, end, t], id) => ({
          id,
          seek: 0,
          start,
          end,
          text: ` ${t}`,
          tokens: [50364],
          temperature: 0,
          avg_logprob: -0.2,
          compression_ratio: 1.2,
          no_speech_prob: 0.01,
        })),
      }),
    );
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    chatUrl: `http://127.0.0.1:${server.address().port}/v1/chat/completions`,
    uploads,
    received: () => received,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * The minutes a competent model writes from the transcript it was given:
 * under data protection the names reach it as markers, and it writes them
 * as it read them.
 */
function minutesFrom(transcript) {
  const line = (words) => transcript.split("\n").find((l) => l.includes(words)) ?? "";
  const names = (words) => line(words).match(/<[A-Z]+_\d+>/g) ?? [];
  const [ana, bruno, carla] = names("Bom dia");
  const [owner1] = names("plano de mídia");
  const [owner2] = names("contrato com a agência");
  return {
    title: "Ata da reunião — lançamento do aplicativo",
    sections: [
      { heading: "Participantes", level: 1, body: `- ${ana}\n- ${bruno}\n- ${carla}` },
      {
        heading: "Pauta",
        level: 1,
        body: "1. Data de lançamento do aplicativo\n2. Orçamento de marketing",
      },
      {
        heading: "Decisões",
        level: 1,
        body: "- Lançar o aplicativo em 15 de março.\n- Orçamento de marketing de R$ 40 mil, aprovado por todos.",
      },
    ],
    tables: [
      {
        heading: "Ações",
        rows: [
          ["Ação", "Responsável", "Prazo"],
          ["Preparar o plano de mídia", owner1, "28 de fevereiro"],
          ["Revisar o contrato com a agência", owner2, "5 de março"],
        ],
      },
    ],
  };
}

/** The text of a .docx's body, read with python's zipfile. */
function docxText(path) {
  return execFileSync("python3", [
    "-c",
    "import re, sys, zipfile\n" +
      "xml = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()\n" +
      "print(' '.join(re.sub(r'<[^>]+>', ' ', p) for p in re.findall(r'<w:p[ >].*?</w:p>', xml)))",
    path,
  ]).toString();
}

/** The .docx converted by LibreOffice to PDF, and the PDF's text. */
function pdfTextOf(docx) {
  const out = mkdtempSync(join(tmpdir(), "zavo-meeting-pdf-"));
  const profile = mkdtempSync(join(tmpdir(), "zavo-meeting-lo-"));
  execFileSync(
    "soffice",
    [
      `-env:UserInstallation=file://${profile}`,
      "--headless",
      "--convert-to",
      "pdf",
      "--outdir",
      out,
      docx,
    ],
    { timeout: 120_000, stdio: "ignore" },
  );
  const pdf = join(out, "ata_reuniao.pdf");
  check(existsSync(pdf), "LibreOffice did not convert the minutes");
  return execFileSync("pdftotext", [pdf, "-"]).toString();
}

const squeeze = (text) => text.replace(/\s+/g, " ");

// ---------------------------------------------------------------- scenarios

function scenarios(bench, ui, endpoint, wav) {
  const { model, page } = bench;
  const at = (...parts) => join(bench.work, ...parts);
  const sidebar = (name) => page.getByRole("region", { name });

  return {
    async "the work folder is chosen and the transcription role is staffed"() {
      await chooseWorkFolder(bench);
      // the folder's data protection on, as the user sets it in the composer
      await bench.worker.request("POST", "/protecao/nivel", { pasta: bench.work, nivel: "padrao" });
      await bench.api.post("/api/model-profiles", {
        label: "Transcrição OpenAI",
        wire_format: "openai-compatible",
        base_url: endpoint.chatUrl,
        model: "whisper-1",
        api_key: TRANSCRIPTION_KEY,
      });
      const profile = (await bench.api.get("/api/model-profiles")).find(
        (p) => p.base_url === endpoint.chatUrl,
      );
      await bench.api.request("PUT", "/api/team/assignments/transcricao", {
        model_profile_id: profile.id,
      });
      const roles = await bench.api.get("/api/team/roles");
      check(
        roles.some((r) => r.id === "transcricao" && r.label === "Transcrição"),
        JSON.stringify(roles),
      );
    },

    async "meeting · Transcrever reunião: the recording goes with the user's word, the minutes on approval"() {
      const phrase = "Transcreva o áudio reuniao.wav e gere uma ata estruturada.";
      model.push(
        ...[
          call("audio_transcribe", {
            path: "reuniao.wav",
            prompt: "Ana Souza, Bruno Lima, Carla Dias",
          }),
          {
            reply: (request) =>
              call("docx_generate", {
                path: "ata_reuniao.docx",
                content: minutesFrom(lastToolResult(request)),
              }),
          },
          done("Ata da reunião gravada em ata_reuniao.docx."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      // the catalogue's ready-made request, from the toolbox
      if (!(await sidebar("Toolbox").isVisible())) {
        await page.getByRole("button", { name: "Alternar Toolbox" }).click();
      }
      const card = sidebar("Toolbox").getByRole("article", {
        name: "Transcrição/resumo de reunião",
      });
      const toggle = card.getByRole("switch", { name: "Ativar Transcrição/resumo de reunião" });
      if ((await toggle.getAttribute("aria-checked")) !== "true") await toggle.click();
      await card.getByRole("button", { name: "Transcrever reunião" }).click();
      const box = ui.composer();
      await until(
        () => box.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd)),
        (selected) => selected === "<audio.mp3>",
        "the placeholder selected",
      );
      await page.keyboard.type("reuniao.wav");
      check((await box.inputValue()) === phrase, `composer: ${await box.inputValue()}`);
      await box.press("Enter");

      // the folder is under data protection: the user is asked first
      const question = ui.questionBox();
      await question
        .getByText("está numa pasta com proteção de dados")
        .waitFor({ timeout: 30_000 });
      check(endpoint.received() === 0, "the audio left before the user agreed");
      await ui.shot("meeting-question");
      await question.getByRole("button", { name: "Enviar para transcrição" }).click();

      // the minutes wait on the review card
      const review = ui.reviewCard();
      await review.getByText("ata_reuniao.docx").first().waitFor({ timeout: 30_000 });
      check(!existsSync(at("ata_reuniao.docx")), "the minutes were written before the approval");
      const upload = endpoint.uploads.at(-1);
      check(upload && upload.bytes.equals(wav), "the endpoint did not get the recording as it is");
      check(upload.name === "reuniao.wav" && upload.type === "audio/wav", JSON.stringify(upload));
      check(
        upload.fields.model === "whisper-1" &&
          upload.fields.language === "pt" &&
          upload.fields.response_format === "verbose_json" &&
          upload.fields.prompt === "Ana Souza, Bruno Lima, Carla Dias",
        JSON.stringify(upload.fields),
      );
      const transcript = toldIn(model, phrase).find((t) =>
        t.startsWith("Transcrição de reuniao.wav"),
      );
      check(
        transcript?.includes("[00:14–00:28] Decidimos lançar o aplicativo em 15 de março.") &&
          transcript.includes("duração 01:03, 6 trechos"),
        `the model was told: ${transcript}`,
      );
      // the folder is protected: the names came back from the provider but
      // reach the task's model as markers
      check(
        !/Ana Souza|Bruno|Carla/.test(transcript) && /<NOME_\d+>/.test(transcript),
        `the model read the names: ${transcript}`,
      );
      await ui.shot("meeting-review-card");
      await ui.decide("Aprovar");
      await until(async () => existsSync(at("ata_reuniao.docx")), Boolean, "the minutes written");
      const id = (await bench.api.tasks()).find((t) => t.description === phrase)?.id;
      await until(
        () => bench.api.task(id),
        (t) => t.status === "done",
        "the task done",
        400,
      );
      const task = await bench.api.task(id);
      check(task.module_id === "meeting", `module: ${task.module_id}`);
      check(
        model.requests
          .filter(forTask(phrase))
          .every((r) =>
            r.messages.some(
              (m) =>
                m.role === "system" &&
                String(m.content).includes("Transcreva o áudio com audio_transcribe"),
            ),
          ),
        "the meeting module's guidance never reached the engine",
      );

      // the file holds what the meeting decided, and opens
      const text = squeeze(docxText(at("ata_reuniao.docx")));
      // the markers the model wrote are the names again on the user's disk
      check(!text.includes("<NOME_"), `markers left in the minutes: ${text.slice(0, 600)}`);
      for (const said of [
        "Ata da reunião — lançamento do aplicativo",
        "Ana Souza",
        "Carla Dias",
        "Lançar o aplicativo em 15 de março.",
        "R$ 40 mil",
        "Bruno Lima",
        "28 de fevereiro",
        "Revisar o contrato com a agência",
      ]) {
        check(text.includes(said), `the minutes lack "${said}": ${text.slice(0, 600)}`);
      }
      const pdf = squeeze(pdfTextOf(at("ata_reuniao.docx")));
      check(pdf.includes("15 de março") && pdf.includes("Carla Dias"), pdf.slice(0, 600));
    },

    async "meeting · a refused recording sends nothing and writes no minutes"() {
      const phrase = "Transcreva o áudio reuniao.wav e gere uma ata para o arquivo.";
      const before = endpoint.received();
      model.push(
        ...[
          call("audio_transcribe", { path: "reuniao.wav" }),
          done("O áudio não foi enviado; sem transcrição não há ata."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      await ui.send(phrase);
      const question = ui.questionBox();
      await question
        .getByText("está numa pasta com proteção de dados")
        .waitFor({ timeout: 30_000 });
      await question.getByRole("button", { name: "Não enviar" }).click();
      await ui.text("Tarefa concluída").waitFor({ timeout: 30_000 });
      const id = (await bench.api.tasks()).find((t) => t.description === phrase)?.id;
      await until(
        () => bench.api.task(id),
        (t) => t.status === "done",
        "the task done",
        400,
      );
      check(endpoint.received() === before, "the refused recording reached the endpoint");
      const told = toldIn(model, phrase).find((t) => t.includes("nada foi enviado"));
      check(told, `the model was not told: ${toldIn(model, phrase).join(" | ")}`);
      const staged = await bench.api.staged(id);
      check(
        !staged.some((c) => c.tool_name === "docx_generate"),
        `minutes staged without a transcript: ${JSON.stringify(staged)}`,
      );
    },

    async "meeting · recordings too large are refused with how to split them, nothing sent"() {
      // 30 MB is over the provider's limit; 9 MB over what the worker hands
      // the service in one read
      writeFileSync(at("longa.mp3"), Buffer.alloc(30 << 20, 1));
      writeFileSync(at("media.mp3"), Buffer.alloc(9 << 20, 1));
      const phrase = "Transcreva as gravações longa.mp3 e media.mp3";
      const before = endpoint.received();
      model.push(
        ...[
          call("audio_transcribe", { path: "longa.mp3" }),
          call("audio_transcribe", { path: "media.mp3" }),
          done("As gravações precisam ser divididas."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", { description: phrase });
      await until(
        () => bench.api.task(id),
        (t) => t.status === "done",
        "the task done",
        400,
      );
      const [longa, media] = toldIn(model, phrase).filter((t) => t.includes(".mp3"));
      check(
        longa?.includes(
          "o áudio longa.mp3 tem 30,0 MB e o serviço de transcrição aceita menos de 25 MB",
        ) && longa.includes("Divida a gravação em partes menores"),
        `longa: ${longa}`,
      );
      check(
        media?.includes(
          "não foi possível ler o áudio media.mp3: Arquivo grande demais para esta operação. Divida",
        ) && media.includes("transcreva cada uma"),
        `media: ${media}`,
      );
      check(endpoint.received() === before, "a recording too large reached the endpoint");
    },
  };
}

// ---------------------------------------------------------------- runner

const wav = makeWav();
const endpoint = await startTranscriptionEndpoint();
await runModuleSuite("module meeting", {
  benchOptions: { files: { "reuniao.wav": wav } },
  scenariosOf: (bench, ui) => scenarios(bench, ui, endpoint, wav),
  cleanUp: () => endpoint.close(),
});
