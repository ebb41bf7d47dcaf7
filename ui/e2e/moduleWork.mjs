// The modules at work end to end in real Chromium: the real cloud service runs
// the agent engine on a scripted model that makes the calls a competent model
// makes for each ready-made request, the real local worker holds the work
// folder and runs the commands, and the user approves on the review card or
// through the API. The result is checked on disk: the tests pass after the
// fix, the packages land in the project's own virtual environment, the photos
// are numbered in date order and come back in one undo.
// Run after building zavo-cloud, zavo-worker and zavo_exif_fixture:
// node ui/e2e/moduleWork.mjs (ZAVO_E2E_ONLY picks scenarios by name).
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PHOTOS, writePhotos } from "./photoFixtures.mjs";
import {
  done,
  readText,
  taskStatus,
  pendingOf,
  approve,
  toldIn,
  runModuleSuite,
} from "./moduleSupport.mjs";
import { call } from "./scriptedModel.mjs";
import { check, until } from "./support.mjs";
import { chooseWorkFolder } from "./taskSupport.mjs";
import { forTask } from "./tasksPage.mjs";

const CALC =
  "def soma(a, b):\n    return a - b\n\n\ndef media(valores):\n    return soma(sum(valores), 0) / len(valores)\n";
const CALC_TESTS = [
  "import unittest",
  "",
  "from calc import media, soma",
  "",
  "",
  "class TestCalc(unittest.TestCase):",
  "    def test_soma(self):",
  "        self.assertEqual(soma(2, 3), 5)",
  "",
  "    def test_media(self):",
  "        self.assertEqual(media([2, 4]), 3)",
  "",
].join("\n");

const TEXTO = [
  "def iniciais(nome):",
  '    """As iniciais de um nome, em maiúsculas."""',
  '    return "".join(p[0].upper() for p in nome.split())',
  "",
].join("\n");

const FILES = {
  "calc/calc.py": CALC,
  "calc/test_calc.py": CALC_TESTS,
  "texto/texto.py": TEXTO,
  "saudacao/LEIAME.md": "# Saudação\n",
  "js/package.json": '{ "name": "soma", "version": "1.0.0" }\n',
  "js/soma.js": "exports.soma = (a, b) => a - b;\n",
  "js/soma.test.js": [
    'const test = require("node:test");',
    'const assert = require("node:assert");',
    'const { soma } = require("./soma.js");',
    "",
    'test("soma dois números", () => {',
    "  assert.strictEqual(soma(2, 3), 5);",
    "});",
    "",
  ].join("\n"),
};

/**
 * A wheel of one tiny package, so that installing needs no index: the worker's
 * pip is pointed at this folder alone.
 */
function makeWheelhouse() {
  const dir = mkdtempSync(join(tmpdir(), "zavo-wheels-"));
  const script = `
import base64, hashlib, sys, zipfile
name, ver = "zavo_saudacao", "1.0"
files = {
  f"{name}/__init__.py": "def saudacao(nome):\\n    return f'Olá, {nome}!'\\n",
  f"{name}-{ver}.dist-info/METADATA": "Metadata-Version: 2.1\\nName: zavo-saudacao\\nVersion: 1.0\\n",
  f"{name}-{ver}.dist-info/WHEEL": "Wheel-Version: 1.0\\nGenerator: zavo-e2e\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n",
}
record = []
for path, text in files.items():
  digest = base64.urlsafe_b64encode(hashlib.sha256(text.encode()).digest()).rstrip(b"=").decode()
  record.append(f"{path},sha256={digest},{len(text.encode())}")
record.append(f"{name}-{ver}.dist-info/RECORD,,")
with zipfile.ZipFile(sys.argv[1] + f"/{name}-{ver}-py3-none-any.whl", "w") as z:
  for path, text in files.items():
    z.writestr(path, text)
  z.writestr(f"{name}-{ver}.dist-info/RECORD", "\\n".join(record) + "\\n")
`;
  execFileSync("python3", ["-c", script, dir]);
  return dir;
}

// ---------------------------------------------------------------- scenarios

function scenarios(bench, ui) {
  const { model } = bench;
  const at = (...parts) => join(bench.work, ...parts);

  return {
    async "the work folder is chosen: the service and the worker hold it"() {
      await chooseWorkFolder(bench);
      await ui.text(`Pronto para trabalhar em ${bench.work.split("/").at(-1)}`).waitFor();
    },

    async "code · Corrigir um erro: the tests fail, the fix is approved, the tests pass"() {
      const phrase = "O código em calc dá este erro: soma(2, 3) devolve -1.";
      model.push(
        ...[
          call("run_tests", { path: "calc" }),
          call("file_read", { path: "calc/calc.py" }),
          call("file_edit", {
            path: "calc/calc.py",
            old_text: "return a - b",
            new_text: "return a + b",
          }),
          call("run_tests", { path: "calc" }),
          done("Corrigi soma (somava com sinal trocado); os testes passam."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      await ui.send(`${phrase} Encontre a causa, corrija e rode os testes.`);
      // the first run waits on the review card like a terminal command
      const card = ui.reviewCard();
      await card.getByText("Rodando os testes").first().waitFor();
      await card.getByText("terminal · sem undo").waitFor();
      await card
        .getByText("Pede sua aprovação porque rodar os testes executa o código do projeto")
        .waitFor();
      await card.getByText("-m unittest", { exact: false }).first().waitFor();
      await ui.shot("run-tests-card");
      await ui.decide("Aprovar");
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      const edit = await pendingOf(bench, id, "file_edit");
      check(readText(at("calc/calc.py")) === CALC, "the fix was written before the approval");
      const first = toldIn(model, phrase).find((t) => t.startsWith("Testes ("));
      // the failure as the model reads it: the test, its line and the assertion
      check(first.includes("1 falha."), first);
      check(
        first.includes("test_calc.TestCalc.test_soma (test_calc.py:8): AssertionError: -1 != 5"),
        first,
      );
      check(first.includes("Ran 2 tests"), first);
      await approve(bench, edit);
      await approve(bench, await pendingOf(bench, id, "run_tests"));
      await taskStatus(bench, id, "done");
      check(readText(at("calc/calc.py")).includes("return a + b"), "the fix is not on disk");
      const second = toldIn(model, phrase).at(-1);
      check(second.startsWith("Testes (unittest): todos passaram."), second);
      // the tests leave no compiled files in the user's project
      check(!existsSync(at("calc/__pycache__")), "the test run left __pycache__ behind");
      const runs = (await bench.api.staged(id)).filter((c) => c.tool_name === "run_tests");
      check(runs.length === 2 && runs.every((c) => c.status === "applied"), JSON.stringify(runs));
    },

    async "code · Escrever testes: the tests are written on approval and run, the full output read past its cut"() {
      const phrase = "Escreva testes para texto/texto.py";
      const tests = [
        "import unittest",
        "",
        "from texto import iniciais",
        "",
        "",
        "class TestIniciais(unittest.TestCase):",
        "    def test_nome_composto(self):",
        '        self.assertEqual(iniciais("ana maria souza"), "AMS")',
        "",
        "    def test_um_nome(self):",
        '        self.assertEqual(iniciais("ana"), "A")',
        "",
        "    def test_vazio(self):",
        '        self.assertEqual(iniciais(""), "")',
        "",
        "    def test_espacos_extras(self):",
        '        self.assertEqual(iniciais("  ana   souza "), "AS")',
        "",
      ].join("\n");
      model.push(
        ...[
          call("file_read", { path: "texto/texto.py" }),
          call("file_write", { path: "texto/test_texto.py", content: tests }),
          call("run_tests", { path: "texto", target: "test_texto.py", runner: "unittest" }),
          call("command_output_read", { offset: 0 }),
          done("Quatro testes escritos, todos passam."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", {
        description: `${phrase} cobrindo os casos principais e de borda, e rode-os.`,
        module_id: "code",
      });
      const write = await pendingOf(bench, id, "file_write");
      check(!existsSync(at("texto/test_texto.py")), "the tests were written before the approval");
      await approve(bench, write);
      const run = await pendingOf(bench, id, "run_tests");
      check(
        run.detail.params.script.includes("-m unittest 'test_texto.py'"),
        run.detail.params.script,
      );
      await approve(bench, run);
      await taskStatus(bench, id, "done");
      const system = model.requests.find(forTask(phrase)).messages[0].content;
      check(system.includes("Rode os testes com run_tests"), "no guidance of the code module");
      const [ran, rest] = toldIn(model, phrase).slice(-2);
      check(ran.startsWith("Testes (unittest): todos passaram."), ran);
      check(ran.includes("Ran 4 tests"), ran);
      check(rest.includes("Ran 4 tests") && rest.includes("(fim da saída)"), rest);
    },

    async "code · Criar um programa: a package goes into the project's .venv on approval, the program's tests pass"() {
      const phrase = "Crie um programa em Python que cumprimente pelo nome";
      const program = [
        "import sys",
        "",
        "from zavo_saudacao import saudacao",
        "",
        "",
        "def main(args):",
        '    return saudacao(args[0] if args else "mundo")',
        "",
        "",
        'if __name__ == "__main__":',
        "    print(main(sys.argv[1:]))",
        "",
      ].join("\n");
      const tests = [
        "import unittest",
        "",
        "from programa import main",
        "",
        "",
        "class TestPrograma(unittest.TestCase):",
        "    def test_nome(self):",
        '        self.assertEqual(main(["Ana"]), "Olá, Ana!")',
        "",
        "    def test_sem_nome(self):",
        '        self.assertEqual(main([]), "Olá, mundo!")',
        "",
      ].join("\n");
      model.push(
        ...[
          call("list_packages", { path: "saudacao" }),
          call("install_packages", { path: "saudacao", packages: ["zavo-saudacao==1.0"] }),
          call("file_write", { path: "saudacao/programa.py", content: program }),
          call("file_write", { path: "saudacao/test_programa.py", content: tests }),
          call("run_tests", { path: "saudacao" }),
          call("list_packages", { path: "saudacao" }),
          done("Programa criado com testes; o pacote está no .venv do projeto."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", {
        description: `${phrase}, com testes, na pasta saudacao.`,
        module_id: "code",
      });
      const install = await pendingOf(bench, id, "install_packages");
      // nothing ran before the approval: the first listing saw no environment
      check(toldIn(model, phrase).at(-1).includes("ainda não tem um ambiente virtual"), "listing");
      check(!existsSync(at("saudacao/.venv")), "the environment was made before the approval");
      check(install.detail.kind === "shell_confirm", JSON.stringify(install.detail));
      check(
        install.detail.params.script.includes("python3 -m venv .venv"),
        "no venv in the script",
      );
      await approve(bench, install);
      for (let i = 0; i < 2; i++) await approve(bench, await pendingOf(bench, id, "file_write"));
      await approve(bench, await pendingOf(bench, id, "run_tests"));
      await taskStatus(bench, id, "done");
      const told = toldIn(model, phrase);
      check(
        told.some((t) =>
          t.startsWith("Pacotes instalados no .venv do projeto: zavo-saudacao==1.0."),
        ),
        told.join("\n---\n"),
      );
      check(
        told.some((t) => t.startsWith("Testes (unittest): todos passaram.")),
        told.join("\n---\n"),
      );
      check(told.at(-1).includes("zavo-saudacao==1.0"), told.at(-1));
      // installed in the project's environment, never the system's
      const site = join(at("saudacao/.venv/lib"), readdirSync(at("saudacao/.venv/lib"))[0]);
      check(existsSync(join(site, "site-packages/zavo_saudacao/__init__.py")), "not in the .venv");
      let system = true;
      try {
        execFileSync("python3", ["-c", "import zavo_saudacao"], { stdio: "ignore" });
      } catch {
        system = false;
      }
      check(!system, "the package reached the system's Python");
      const out = execFileSync(at("saudacao/.venv/bin/python"), ["programa.py", "Bia"], {
        cwd: at("saudacao"),
      }).toString();
      check(out.trim() === "Olá, Bia!", out);
    },

    async "photo · Renomear fotos em lote: ten photos numbered in date order on one approval, back in one undo"() {
      const phrase = "Renomeie as fotos de obra com numeração sequencial.";
      const original = writePhotos(at("obra"));
      const names = () => readdirSync(at("obra")).sort();
      const before = names();
      model.push(
        ...[
          call("photos_info", { path: "obra" }),
          call("photos_rename", { path: "obra", prefix: "obra_" }),
          done("Dez fotos renomeadas pela data em que foram tiradas."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      await ui.newChat();
      await ui.send(phrase);
      // one card for the whole batch
      const card = ui.reviewCard();
      await card.getByText("Renomeando fotos").first().waitFor();
      await card.getByText("obra_10.jpg", { exact: false }).first().waitFor();
      check(names().join() === before.join(), "photos renamed before the approval");
      const id = (await bench.api.tasks()).find((t) => t.description.includes(phrase)).id;
      const staged = await bench.api.staged(id);
      check(staged.length === 1 && staged[0].after.length === 10, JSON.stringify(staged));
      await ui.shot("photos-card");
      await ui.decide("Aprovar");
      await until(
        async () => names(),
        (list) => list.filter((n) => /^obra_\d\d\.jpg$/.test(n)).length === 10,
        "the ten photos renamed",
      );
      // numbered in the order they were taken
      const byDate = [...PHOTOS].sort((a, b) => a[1].localeCompare(b[1]));
      byDate.forEach(([name], i) => {
        const now = readFileSync(at("obra", `obra_${String(i + 1).padStart(2, "0")}.jpg`));
        check(now.equals(original.get(name)), `obra_${i + 1} is not ${name}`);
      });
      await taskStatus(bench, id, "done");
      const told = toldIn(model, phrase);
      check(
        told.some((t) => t.includes("IMG_0009.jpg — tirada em 2024-03-09 07:05:00 — local:")),
        told.join("\n---\n"),
      );
      // one undo brings every name back
      const applied = ui.page.getByRole("region", { name: "Alterações aplicadas nesta tarefa" });
      const row = applied.getByRole("listitem").filter({ hasText: "Renomeando fotos" });
      check((await row.count()) === 1, "the batch is not one applied change");
      await row.getByText("aplicado", { exact: true }).waitFor();
      await row.getByRole("button", { name: "Desfazer (undo)" }).click();
      await until(
        async () => names().join(),
        (list) => list === before.join(),
        "names back",
      );
      for (const [name, bytes] of original) {
        check(readFileSync(at("obra", name)).equals(bytes), `${name} not back as it was`);
      }
      await until(
        async () => (await bench.api.staged(id))[0].status,
        (status) => status === "reverted",
        "the batch recorded as undone",
      );
      await row.getByText("desfeito", { exact: true }).waitFor();
      await ui.shot("photos-undone");
    },

    async "code · Corrigir um erro in JavaScript: node's runner names the failing test and its line"() {
      const phrase = "O código em js dá este erro: soma(2, 3) devolve -1.";
      model.push(
        ...[
          call("run_tests", { path: "js" }),
          call("file_edit", { path: "js/soma.js", old_text: "a - b", new_text: "a + b" }),
          call("run_tests", { path: "js" }),
          done("Corrigido; os testes passam."),
        ].map((step) => ({ ...step, when: forTask(phrase) })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", {
        description: `${phrase} Encontre a causa, corrija e rode os testes.`,
        module_id: "code",
      });
      const first = await pendingOf(bench, id, "run_tests");
      check(first.detail.params.runner === "node", JSON.stringify(first.detail.params));
      await approve(bench, first);
      await approve(bench, await pendingOf(bench, id, "file_edit"));
      const failing = toldIn(model, phrase).find((t) => t.startsWith("Testes ("));
      check(
        failing.includes(
          "- soma dois números (soma.test.js:5): Expected values to be strictly equal: -1 !== 5",
        ),
        failing,
      );
      await approve(bench, await pendingOf(bench, id, "run_tests"));
      await taskStatus(bench, id, "done");
      const passing = toldIn(model, phrase).at(-1);
      check(passing.startsWith("Testes (node): todos passaram."), passing);
      check(passing.includes("testes: 1, passaram: 1, falharam: 0"), passing);
    },

    async "code · a project whose .venv has pytest is tested with pytest"() {
      const phrase = "Rode os testes de calcpy";
      // a project environment that sees the system's pytest, as a developer sets it up
      mkdirSync(at("calcpy"), { recursive: true });
      for (const name of ["calc.py", "test_calc.py"]) {
        writeFileSync(at("calcpy", name), FILES[`calc/${name}`]);
      }
      execFileSync("/usr/bin/python3", ["-m", "venv", "--system-site-packages", ".venv"], {
        cwd: at("calcpy"),
      });
      model.push(
        ...[call("run_tests", { path: "calcpy" }), done("Uma falha em test_soma.")].map((step) => ({
          ...step,
          when: forTask(phrase),
        })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", { description: phrase });
      await approve(bench, await pendingOf(bench, id, "run_tests"));
      await taskStatus(bench, id, "done");
      const told = toldIn(model, phrase).at(-1);
      check(told.startsWith("Testes (pytest): 1 falha."), told);
      check(
        told.includes(
          "- test_calc.py::TestCalc::test_soma (test_calc.py:8): AssertionError: -1 != 5",
        ),
        told,
      );
      check(/Resumo: 1 failed, 1 passed in [\d.]+s/.test(told), told);
      check(!existsSync(at("calcpy/.pytest_cache")), "pytest left its cache in the project");
    },

    async "code · a rejected test run runs nothing and the model hears it"() {
      const phrase = "Rode os testes de calc sem mexer";
      model.push(
        ...[call("run_tests", { path: "calc" }), done("Não rodei os testes.")].map((step) => ({
          ...step,
          when: forTask(phrase),
        })),
      );
      const { task_id: id } = await bench.api.post("/api/tasks", { description: phrase });
      const run = await pendingOf(bench, id, "run_tests");
      await bench.api.post(`/api/staged/${run.id}/reject`, { reason: "agora não" });
      await taskStatus(bench, id, "done");
      const told = toldIn(model, phrase).at(-1);
      check(/rejeit/i.test(told) && told.includes("agora não"), told);
    },
  };
}

// ---------------------------------------------------------------- runner

await runModuleSuite("module work", {
  benchOptions: {
    files: FILES,
    // the worker's pip finds packages in the local wheel folder only
    workerEnv: { PIP_NO_INDEX: "1", PIP_FIND_LINKS: makeWheelhouse() },
  },
  scenariosOf: scenarios,
});
