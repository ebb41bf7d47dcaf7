// The chart module's two ready-made requests end to end in real Chromium: the
// real cloud service runs the agent engine on a scripted model that makes the
// calls a competent model makes, the vision model (the same scripted server,
// as a vision profile) answers the chart's classification and tick labels,
// the real local worker holds the work folder, and the user approves on the
// review card. The files are checked on disk: nothing before the approval,
// then a CSV within 2 % of the curve that drew the chart (an IEC protection
// curve drawn by matplotlib on log-log axes, page 2 of a PDF), and a curve
// computed from its formula with its SVG chart.
// Run after building zavo-cloud and zavo-worker: node ui/e2e/moduleChart.mjs
// (ZAVO_E2E_ONLY picks scenarios by name).
import { copyFileSync, existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { done, runModuleSuite } from "./moduleSupport.mjs";
import { call, say } from "./scriptedModel.mjs";
import { check, repoDir, until } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask, lastToolResult, userTexts } from "./tasksPage.mjs";

const FIXTURES = join(repoDir, "services/cloud/engine/tests/fixtures/chart");

// The chart on page 2 was drawn from this curve (make_chart_fixtures.py).
const iec = (tms, is) => (current) => (tms * 0.14) / ((current / is) ** 0.02 - 1);

const FILES = {
  "estudos/seletividade.pdf": readFileSync(join(FIXTURES, "iec_standard_inverse.pdf")),
  "curvas/LEIAME.txt": "Curvas calculadas.\n",
};

// What a vision model reads on the chart: its kind, scales, series and the
// values printed at the major ticks.
const PROFILE = {
  tipo: "linhas",
  escala_x: "log",
  escala_y: "log",
  rotulo_x: "Corrente (A)",
  rotulo_y: "Tempo de atuação (s)",
  series: [{ nome: "Relé 51", cor: "#1f77b4" }],
  cores_compartilhadas: false,
  ticks_x: [100, 1000, 10000],
  ticks_y: [1, 10, 100],
};

const isChartVision = (request) =>
  userTexts(request).some((t) => t.includes("Esta imagem é um gráfico"));

/** A CSV of "x;y" lines with decimal commas, as numbers. */
function readSeries(path) {
  const [header, ...lines] = readFileSync(path, "utf8").trimEnd().split("\n");
  const points = lines.map((line) => line.split(";").map((v) => Number(v.replace(",", "."))));
  return { header, points };
}

/** How far a series is from the curve: relative errors in %. */
function relativeErrors(points, curve) {
  const errors = points.map(([x, y]) => (Math.abs(y - curve(x)) / Math.abs(curve(x))) * 100);
  return {
    max: Math.max(...errors),
    mean: errors.reduce((a, b) => a + b, 0) / errors.length,
  };
}

function scenarios(bench, ui) {
  const { model, page } = bench;
  const at = (...parts) => join(bench.work, ...parts);
  const taskOf = async (phrase) =>
    (await bench.api.tasks()).find((t) => t.description.includes(phrase));

  /** Puts the chart module's template in the composer, then the request as the user completes it. */
  async function askWithTemplate(label, request) {
    const toolbox = page.getByRole("region", { name: "Toolbox" });
    if (!(await toolbox.isVisible()))
      await page.getByRole("button", { name: "Alternar Toolbox" }).click();
    const card = toolbox.getByRole("article", { name: "Extração de Curvas e Gráficos" });
    const toggle = card.getByRole("switch", { name: "Ativar Extração de Curvas e Gráficos" });
    if ((await toggle.getAttribute("aria-checked")) !== "true") await toggle.click();
    await ui.newChat();
    await card.getByRole("button", { name: label }).click();
    const box = ui.composer();
    // the composer selects the first placeholder a frame after the text arrives
    await until(
      () => box.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd)),
      (selected) => selected.startsWith("<"),
      "the template's placeholder selected",
    );
    await box.fill(request);
    await box.press("Enter");
  }

  return {
    async "the work folder is chosen and a vision profile reads pictures in the cloud"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
      await bench.api.post("/api/model-profiles", {
        label: "Visão nuvem",
        wire_format: "openai-compatible",
        base_url: model.url,
        model: model.model,
        api_key: "sk-teste",
        supports_vision: true,
      });
      const vision = (await bench.api.get("/api/model-profiles")).find(
        (p) => p.label === "Visão nuvem",
      );
      await bench.api.request("PUT", "/api/vision-routing", {
        mode: "cloud",
        cloud_profile_id: vision.id,
      });
    },

    async "chart · Extrair série de um gráfico: the series of page 2 is within 2 % of its curve, after approval"() {
      const phrase = "Extraia a série de dados do gráfico na página 2 de estudos/seletividade.pdf.";
      const picture = { path: "estudos/seletividade.pdf", pagina: 2 };
      model.push(
        { ...call("chart_classify_profile", picture), when: forTask(phrase) },
        { ...say(JSON.stringify(PROFILE)), when: isChartVision },
        { ...call("chart_detect_axis_box", picture), when: forTask(phrase) },
        {
          when: forTask(phrase),
          // the ticks found in the picture, each with the value read on its label
          reply: (request) => {
            const told = lastToolResult(request);
            const found = JSON.parse(told.slice(told.lastIndexOf("\n{") + 1));
            const axis = (pixels, values) => ({
              escala: "log",
              marcas: pixels.map((pixel, i) => ({ pixel, valor: values[i] })),
            });
            return call("chart_extract_series", {
              ...picture,
              eixo_x: axis(found.marcas_x, PROFILE.ticks_x),
              eixo_y: axis(found.marcas_y, PROFILE.ticks_y),
              cor: PROFILE.series[0].cor,
              output: "curvas/rele51_extraida.csv",
              rotulo_x: "I (A)",
              rotulo_y: "t (s)",
            });
          },
        },
        { ...done("Série extraída; a calibração está no cartão."), when: forTask(phrase) },
      );
      await askWithTemplate("Extrair série de um gráfico", phrase);
      // a picture of a protected folder leaves only with the user's word
      const box = ui.questionBox();
      await box.getByText("seletividade.pdf").waitFor();
      check(
        !model.requests.some(isChartVision),
        "the page went to the vision model before the answer",
      );
      await box.getByRole("button", { name: "Enviar mesmo assim" }).click();
      const card = ui.reviewCard();
      await card.getByText("Lendo dados do gráfico").first().waitFor({ timeout: 30_000 });
      await card.getByText("Calibração dos eixos (confira antes de aprovar):").waitFor();
      await card.getByText("Eixo x (logarítmico)", { exact: false }).first().waitFor();
      await card.getByText("maior resíduo", { exact: false }).first().waitFor();
      check(
        !existsSync(at("curvas/rele51_extraida.csv")),
        "the CSV was written before the approval",
      );
      const vision = model.requests.find(isChartVision);
      check(
        JSON.stringify(vision.messages).includes("image_url"),
        "the vision model got no picture",
      );
      const task = await taskOf(phrase);
      check(task.module_id === "chart", `task: ${JSON.stringify(task)}`);
      check(task.description === phrase, `the request sent: ${task.description}`);
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("chart_detect_axis_box"), "no guidance of the chart module");
      await card.scrollIntoViewIfNeeded();
      await ui.shot("chart-calibration-card");
      await card.screenshot({
        path: join(bench.shotsDir, "tasks-chart-calibration-card-only.png"),
      });
      await ui.decide("Aprovar");
      await until(
        async () => existsSync(at("curvas/rele51_extraida.csv")),
        Boolean,
        "the CSV written after the approval",
      );
      const { header, points } = readSeries(at("curvas/rele51_extraida.csv"));
      check(header === "I (A);t (s)", header);
      check(points.length > 800, `only ${points.length} points`);
      const error = relativeErrors(points, iec(1, 100));
      console.log(
        `     extraction error on page 2 of the PDF: ${points.length} points, max ${error.max.toFixed(3)} %, mean ${error.mean.toFixed(3)} %`,
      );
      check(error.max < 2, `max relative error ${error.max} %`);
      check(
        points[0][0] > 140 && points.at(-1)[0] > 9000,
        `x from ${points[0][0]} to ${points.at(-1)[0]}`,
      );
      await until(
        async () => (await taskOf(phrase)).status,
        (s) => s === "done",
        "the task done",
      );
      const told = model.requests.filter(forTask(phrase)).map(lastToolResult);
      check(
        told.some((t) => t.startsWith("Série gravada em curvas/rele51_extraida.csv")),
        told.join("\n---\n"),
      );
    },

    async "chart · Calcular curva por fórmula: the curve and its log-log chart are written on approval"() {
      const phrase =
        "Calcule a curva de proteção IEC normalmente inversa, TMS 0,1 e Is 100 A, na faixa de 110 a 10000.";
      const formula = {
        formula: "TMS*0.14/((x/Is)^0.02-1)",
        parametros: { TMS: 0.1, Is: 100 },
        x_min: 110,
        x_max: 10000,
        pontos: 120,
        escala_x: "log",
        escala_y: "log",
        path: "curvas/rele51.csv",
        titulo: "Relé 51 — IEC normalmente inversa",
        rotulo_x: "I (A)",
        rotulo_y: "t (s)",
      };
      model.push(
        // a first try with a parameter left out: refused, nothing staged
        {
          ...call("chart_generate_analytical", { ...formula, parametros: { TMS: 0.1 } }),
          when: forTask(phrase),
        },
        { ...call("chart_generate_analytical", formula), when: forTask(phrase) },
        { ...done("Curva calculada em 120 pontos, com o gráfico log-log."), when: forTask(phrase) },
      );
      await askWithTemplate("Calcular curva por fórmula", phrase);
      const card = ui.reviewCard();
      await card.getByText("Gerando gráfico").first().waitFor({ timeout: 30_000 });
      await card.getByText("rele51.csv", { exact: false }).first().waitFor();
      check(!existsSync(at("curvas/rele51.csv")), "the CSV was written before the approval");
      const task = await taskOf(phrase);
      check(task.module_id === "chart" && task.description === phrase, JSON.stringify(task));
      const refused = model.requests.filter(forTask(phrase)).map(lastToolResult);
      check(
        refused.some((t) => t.includes("parâmetro sem valor na fórmula: Is")),
        refused.join("\n---\n"),
      );
      await ui.decide("Aprovar");
      await card.getByText("rele51.svg", { exact: false }).first().waitFor();
      check(!existsSync(at("curvas/rele51.svg")), "the chart was written before its approval");
      await ui.shot("chart-formula-svg-card");
      await ui.decide("Aprovar");
      await until(
        async () => existsSync(at("curvas/rele51.svg")),
        Boolean,
        "the SVG written after the approval",
      );
      const { header, points } = readSeries(at("curvas/rele51.csv"));
      check(header === "I (A);t (s)", header);
      check(points.length === 120, `${points.length} points`);
      const error = relativeErrors(points, iec(0.1, 100));
      check(error.max < 1e-4, `the computed curve is off by ${error.max} %`);
      check(points[0][0] === 110 && points.at(-1)[0] === 10000, "the range's ends");
      // the chart opens in the browser with its log axes
      const svg = readFileSync(at("curvas/rele51.svg"), "utf8");
      copyFileSync(at("curvas/rele51.svg"), join(bench.shotsDir, "chart-rele51.svg"));
      const drawn = await page.evaluate((text) => {
        const doc = new DOMParser().parseFromString(text, "image/svg+xml");
        const labels = [...doc.querySelectorAll("text")].map((t) => t.textContent);
        return {
          ok: !doc.querySelector("parsererror"),
          labels,
          lines: doc.querySelectorAll("polyline").length,
        };
      }, svg);
      check(drawn.ok && drawn.lines === 1, JSON.stringify(drawn));
      for (const tick of ["100", "1000", "10000", "I (A)", "t (s)"]) {
        check(drawn.labels.includes(tick), `no ${tick} on the chart: ${drawn.labels.join(", ")}`);
      }
      await until(
        async () => (await taskOf(phrase)).status,
        (s) => s === "done",
        "the task done",
      );
    },
  };
}

// ---------------------------------------------------------------- runner

await runModuleSuite("chart module", {
  benchOptions: { files: FILES },
  scenariosOf: (bench, ui, shotsDir) => {
    bench.shotsDir = shotsDir;
    return scenarios(bench, ui);
  },
});
