// The photo report, the inspection report and photo edits end to end in real
// Chromium: the real cloud service runs the agent engine on a scripted model
// that makes the calls a competent model makes, the real local worker holds
// the work folder (channel mode) and writes what the user approves. The
// results are checked on disk: sideways phone photos become upright, smaller
// copies on one approval; the Word file appears only after approval, holds
// the ten photos with the date and place their EXIF gives and the user's
// observations, and LibreOffice opens it; an edited photo is a new file of
// the right size while the original keeps its bytes.
// Run after building zavo-cloud, zavo-worker and zavo_exif_fixture:
// node ui/e2e/modulePhotoReport.mjs (ZAVO_E2E_ONLY picks scenarios by name).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { latitudeOf, PHOTOS, writePhoto, writePhotos } from "./photoFixtures.mjs";
import { done, taskStatus, pendingOf, toldIn, runModuleSuite } from "./moduleSupport.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask, userTexts } from "./tasksPage.mjs";

const taskOf = async (bench, phrase) =>
  (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;

/** "2024:03:09 07:05:00" as photos_info tells it: "2024-03-09 07:05:00". */
const shownDate = (exifDate) => exifDate.replace(/^(\d{4}):(\d\d):(\d\d)/, "$1-$2-$3");
const shownPlace = (i) => `${latitudeOf(i).toFixed(5)}, -46.60000`;

/** The photos by the date they were taken, each with its index in PHOTOS. */
const byDate = () =>
  PHOTOS.map(([name, taken], i) => ({ name, taken, i })).sort((a, b) =>
    a.taken.localeCompare(b.taken),
  );

/**
 * What is inside a .docx: its pictures, each drawing's size on the page
 * (EMU), the page's text width (EMU) and the document's text.
 */
function docxFacts(path) {
  const script = `
import json, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
doc = z.read("word/document.xml").decode("utf-8")
sect = re.search(r'<w:pgSz w:w="(\\d+)"[^>]*/>.*?<w:pgMar[^>]*w:right="(\\d+)"[^>]*w:left="(\\d+)"', doc, re.S)
text = "".join(re.findall(r"<w:t[^>]*>([^<]*)</w:t>", doc))
print(json.dumps({
  "media": sorted(n for n in z.namelist() if n.startswith("word/media/")),
  "sizes": [[int(w), int(h)] for w, h in re.findall(r'<wp:extent cx="(\\d+)" cy="(\\d+)"', doc)],
  "textWidth": (int(sect.group(1)) - int(sect.group(2)) - int(sect.group(3))) * 635,
  "text": text,
}))
`;
  return JSON.parse(execFileSync("python3", ["-c", script, path]).toString());
}

/**
 * The file converted to PDF by LibreOffice, and the PDF's text; its first
 * two pages are kept as pictures beside the screenshots.
 */
function openedByLibreOffice(path, shotsDir) {
  const out = mkdtempSync(join(tmpdir(), "zavo-photo-pdf-"));
  try {
    execFileSync(
      "soffice",
      [
        `-env:UserInstallation=file://${out}/profile`,
        "--headless",
        "--convert-to",
        "pdf",
        "--outdir",
        out,
        path,
      ],
      { stdio: "ignore", timeout: 120_000 },
    );
    const pdf = join(
      out,
      path
        .split("/")
        .at(-1)
        .replace(/\.docx$/, ".pdf"),
    );
    check(existsSync(pdf), `LibreOffice made no PDF of ${path}`);
    const pages = join(
      shotsDir,
      path
        .split("/")
        .at(-1)
        .replace(/\.docx$/, ""),
    );
    execFileSync("pdftoppm", ["-png", "-r", "40", "-f", "1", "-l", "2", pdf, pages]);
    return execFileSync("pdftotext", ["-layout", pdf, "-"]).toString();
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

/** A JPEG's pixel size, from its frame header. */
function jpegSize(bytes) {
  let i = 2;
  while (i + 9 < bytes.length) {
    check(bytes[i] === 0xff, "not a JPEG marker");
    const marker = bytes[i + 1];
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { width: bytes.readUInt16BE(i + 7), height: bytes.readUInt16BE(i + 5) };
    }
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  throw new Error("no JPEG frame");
}

const setProtection = (bench, nivel) =>
  bench.worker.request("POST", "/protecao/nivel", { pasta: bench.work, nivel });

// ---------------------------------------------------------------- scenarios

function scenarios(bench, ui, shotsDir) {
  const { model } = bench;
  const at = (...parts) => join(bench.work, ...parts);

  return {
    async "the work folder is chosen: the service and the worker hold it"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
    },

    async "photo · Montar relatório com campos customizados: upright copies on one card, then ten photos with date, place and observations in a .docx"() {
      await setProtection(bench, "desligada");
      const phrase = "Monte um relatório fotográfico com os campos: data, local, observações.";
      // phone photos: camera-sized and stored sideways (EXIF orientation 6)
      writePhotos(at("relatorio"), { size: "4000x3000", orientation: 6 });
      const copies = "relatorio/copias";
      const images = byDate().map(({ name, taken, i }) => ({
        path: `${copies}/${name}`,
        caption: `Data: ${shownDate(taken)}; Local: ${shownPlace(i)}; Observações: ${
          i === 3 ? "fissura no pilar P3" : "—"
        }`,
      }));
      model.push(
        ...[
          call("photos_info", { path: "relatorio" }),
          call("photo_edit", {
            paths: PHOTOS.map(([name]) => `relatorio/${name}`),
            output_dir: copies,
            operations: [{ op: "resize", longest_side: 1600 }],
          }),
          call("docx_generate", {
            path: "relatorio/relatorio_fotografico.docx",
            content: {
              title: "Relatório fotográfico",
              sections: [{ heading: "Fotos", body: "Dez fotos da pasta relatorio, por data." }],
              images,
            },
          }),
          done("Relatório fotográfico com as dez fotos."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      await ui.send(`${phrase} As fotos estão em relatorio; na IMG_0009, fissura no pilar P3.`);
      // the ten copies on one card, each shown upright
      const card = ui.reviewCard();
      await card.getByText("Editando foto").first().waitFor();
      await card.getByText("Prévia das cópias:").waitFor();
      const previews = await card
        .locator("img.review-photo")
        .evaluateAll((imgs) =>
          Promise.all(
            imgs.map((img) => img.decode().then(() => [img.naturalWidth, img.naturalHeight])),
          ),
        );
      check(
        previews.length === 10 && previews.every(([w, h]) => w === 150 && h === 200),
        `previews ${JSON.stringify(previews)}`,
      );
      check(!existsSync(at(copies)), "the copies were written before the approval");
      await ui.shot("photo-copies-card");
      await ui.decide("Aprovar");
      await card.getByText("Gerando documento").first().waitFor();
      for (const [name] of PHOTOS) {
        const size = jpegSize(readFileSync(at(copies, name)));
        check(size.width === 1200 && size.height === 1600, `${name}: ${JSON.stringify(size)}`);
      }
      await card.getByText(`${copies}/IMG_0009.jpg`, { exact: false }).first().waitFor();
      const docx = at("relatorio/relatorio_fotografico.docx");
      check(!existsSync(docx), "the report was written before the approval");
      await ui.shot("photo-report-card");
      await ui.decide("Aprovar");
      await until(
        async () => existsSync(docx),
        (there) => there,
        "the report written",
      );
      const id = await taskOf(bench, phrase);
      await taskStatus(bench, id, "done");
      // what photos_info told the model is what the report says
      const told = toldIn(model, phrase).find((t) => t.startsWith("10 fotos em relatorio"));
      check(told, toldIn(model, phrase).join("\n---\n"));
      check(told.includes("gravada girada (orientação EXIF 6)"), told);
      const facts = docxFacts(docx);
      check(facts.media.length === 10, `pictures: ${facts.media.join(", ")}`);
      check(facts.sizes.length === 10, `drawings: ${JSON.stringify(facts.sizes)}`);
      // upright on the page, and within the text width
      for (const [w, h] of facts.sizes) {
        check(w <= facts.textWidth && Math.abs(h / w - 4 / 3) < 0.01, `a photo ${w} × ${h} EMU`);
      }
      for (const { name, taken, i } of byDate()) {
        check(
          told.includes(`${name} — tirada em ${shownDate(taken)} — local: ${shownPlace(i)}`),
          told,
        );
        check(facts.text.includes(`Data: ${shownDate(taken)}; Local: ${shownPlace(i)}`), name);
      }
      check(facts.text.includes("Observações: fissura no pilar P3"), facts.text);
      const pdf = openedByLibreOffice(docx, shotsDir);
      check(pdf.includes("Relatório fotográfico"), pdf.slice(0, 400));
      check(pdf.includes(shownDate(PHOTOS[3][1])), "the PDF lacks a photo's date");
      // one undo takes the ten copies away; the report keeps its pictures
      const batch = (await bench.api.staged(id)).find((c) => c.tool_name === "photo_edit");
      check(batch.after.length === 10, JSON.stringify(batch.after));
      await bench.api.post(`/api/staged/${batch.id}/revert`);
      check(readdirSync(at(copies)).length === 0, `left: ${readdirSync(at(copies)).join(", ")}`);
      check(docxFacts(docx).media.length === 10, "the report lost its pictures");
    },

    async "inspection · Gerar relatório de vistoria: photos and the user's observations in a .docx; a protected folder keeps the places home"() {
      await setProtection(bench, "padrao");
      const phrase =
        "Gere um relatório de vistoria a partir das fotos de vistoria e das observações abaixo.";
      const observations = [
        "Fissura diagonal na parede norte da sala.",
        "Infiltração no teto da cozinha, junto à caixa d'água.",
        "Piso cerâmico solto no corredor.",
      ];
      writePhotos(at("vistoria"), { size: "1600x1200" });
      const images = byDate().map(({ name, taken }) => ({
        path: `vistoria/${name}`,
        caption: `Data: ${shownDate(taken)}; Local: omitido (pasta sob proteção de dados)`,
      }));
      model.push(
        ...[
          call("photos_info", { path: "vistoria" }),
          call("docx_generate", {
            path: "vistoria/relatorio_vistoria.docx",
            content: {
              title: "Relatório de vistoria",
              sections: [
                {
                  heading: "Observações da vistoria",
                  body: observations.map((o) => `- ${o}`).join("\n"),
                },
              ],
              images,
            },
          }),
          done("Relatório de vistoria com as fotos e as observações."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", {
        description: `${phrase}\n${observations.map((o) => `- ${o}`).join("\n")}`,
        module_id: "inspection",
      });
      const staged = await pendingOf(bench, id, "docx_generate");
      const docx = at("vistoria/relatorio_vistoria.docx");
      check(!existsSync(docx), "the inspection report was written before the approval");
      await bench.api.post(`/api/staged/${staged.id}/approve`);
      await taskStatus(bench, id, "done");
      check(existsSync(docx), "the inspection report was not written");
      // the module's guidance reached the model
      const first = model.requests.find(forTask(phrase));
      const system = (first?.messages ?? []).find((m) => m.role === "system");
      check(String(system?.content).includes("relatório de vistoria junta as fotos"), "guidance");
      check(
        userTexts(first).some((t) => t.includes(observations[1])),
        "observations not sent",
      );
      // the places stay on the user's machine: the model never saw them
      const told = toldIn(model, phrase).find((t) => t.startsWith("10 fotos em vistoria"));
      check(told?.includes("local: omitido (pasta sob proteção de dados)"), told);
      check(!told.includes("-23.5"), told);
      const facts = docxFacts(docx);
      check(facts.media.length === 10, `pictures: ${facts.media.join(", ")}`);
      for (const o of observations) check(facts.text.includes(o), `missing: ${o}`);
      for (const { taken } of byDate()) check(facts.text.includes(shownDate(taken)), taken);
      const pdf = openedByLibreOffice(docx, shotsDir);
      check(pdf.includes("Relatório de vistoria"), pdf.slice(0, 400));
      check(pdf.includes("Piso cerâmico solto"), "the PDF lacks an observation");
      await setProtection(bench, "desligada");
    },

    async "photo · an edit: resized and captioned on a copy after approval, the original untouched"() {
      const phrase = "Reduza a foto edicao/fachada.jpg para 800 px no maior lado";
      mkdirSync(at("edicao"), { recursive: true });
      // stored sideways, as phones do: 1600 × 1200 seen as 1200 × 1600
      const original = writePhoto(at("edicao/fachada.jpg"), "2024:03:10 09:15:00", [
        "--size=1600x1200",
        "--orientation=6",
      ]);
      model.push(
        ...[
          call("photo_edit", {
            path: "edicao/fachada.jpg",
            operations: [
              { op: "resize", longest_side: 800 },
              { op: "caption", text: "Fachada — vistoria de março, ação nº 2" },
            ],
          }),
          done("Cópia reduzida com a legenda em edicao/editadas/fachada.jpg."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      await ui.send(`${phrase} e escreva a legenda "Fachada — vistoria de março, ação nº 2".`);
      const card = ui.reviewCard();
      await card.getByText("Editando foto").first().waitFor();
      await card.getByText("Cópia editada de", { exact: false }).waitFor();
      // the card shows the copy as it will be: upright, 3 wide for 4 high
      const shown = await card
        .getByRole("img", { name: "Prévia de edicao/editadas/fachada.jpg" })
        .evaluate((img) => img.decode().then(() => [img.naturalWidth, img.naturalHeight]));
      check(shown[0] === 360 && shown[1] === 480, `preview ${shown}`);
      const copy = at("edicao/editadas/fachada.jpg");
      check(!existsSync(copy), "the copy was written before the approval");
      await ui.shot("photo-edit-card");
      await ui.decide("Aprovar");
      await until(
        async () => existsSync(copy),
        (there) => there,
        "the copy written",
      );
      const id = await taskOf(bench, phrase);
      await taskStatus(bench, id, "done");
      check(readFileSync(at("edicao/fachada.jpg")).equals(original), "the original changed");
      const size = jpegSize(readFileSync(copy));
      check(size.width === 600 && size.height === 800, JSON.stringify(size));
      const told = toldIn(model, phrase).find((t) => t.startsWith("Aplicado:"));
      check(told?.includes("agora com 600 × 800 px"), told);
      check(told.includes("A original não foi alterada."), told);
      // the copy keeps the date it was taken
      check(readFileSync(copy).includes("2024:03:10 09:15:00"), "the copy lost its EXIF date");
      await ui.shot("photo-edit-done");
    },
  };
}

// ---------------------------------------------------------------- runner

await runModuleSuite("photo report", { scenariosOf: scenarios });
