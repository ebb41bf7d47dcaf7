// The programmer's tools: the project's tests and its Python packages. Each
// runs on the user's machine like a terminal command, so it is offered only
// where commands run; whatever runs the project's code or fetches someone
// else's waits for the user's approval first. The full output of the last
// command stays with the run, and the model reads past the cut with
// command_output_read.
#include <regex>

#include "tools/command_feed.hpp"
#include "tools/command_scripts.hpp"
#include "tools/registry.hpp"
#include "tools/test_report.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// How much of a command's output the model reads at once.
constexpr std::size_t kOutputPage = 6000;

// The last part of a long output, where the runners put their verdict.
std::string tail(const std::string& s, std::size_t max_bytes) {
  // A text that fits comes back whole, with no ellipsis. A longer one starts max_bytes from its
  // end, then moves on past UTF-8 continuation bytes (10xxxxxx) so that no character is cut in
  // half. With 5000 bytes and a limit of 3000 the cut is at 2000, or up to three bytes later in
  // valid UTF-8. The ellipsis comes on top of the limit.
  if (s.size() <= max_bytes) return s;
  std::size_t from = s.size() - max_bytes;
  while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
  return "…" + s.substr(from);
}

// The size is in bytes because command_output_read counts its offset in bytes. The hint holds only
// for output that went through run_on_user_side, which leaves it in ctx.last_command_output.
std::string about_the_rest(const std::string& output) {
  return "\n(Saída completa: " + std::to_string(output.size()) +
         " bytes; leia-a com command_output_read, a partir de offset 0.)";
}

// Runs on the user's side; with a `feed`, the live activity shows the
// output while the command runs.
ShellResult run_on_user_side(ToolContext& ctx, const std::string& script, const std::string& cwd,
                             CommandFeed* feed = nullptr) {
  try {
    ShellResult r = feed == nullptr
                        ? ctx.env.files.run_shell(script, cwd)
                        : ctx.env.files.run_shell_streaming(
                              script, cwd, [feed](const std::string& piece) { feed->add(piece); });
    // Kept before anyone looks at the exit code, so a failed command's output can be read too. If
    // the call throws, this line is not reached and the previous command's output stays in place.
    ctx.last_command_output = r.output;
    return r;
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& e) {
    if (ctx.env.control.cancelled()) throw;  // the run unwinds, the command ended
    // Any other standard exception becomes a ToolError with the same text, so the tools here need
    // no handling of their own.
    throw ToolError(e.what());
  }
}

// Holds a command for the user like a terminal command: the card shows the
// script and why it asks.
Decision confirm(ToolContext& ctx, const std::string& tool, const std::string& script,
                 const std::string& motivo, json params) {
  // The script joins the tool's own parameters before they are moved into the detail, so the
  // card's params hold both. Callers must test accepted() on the returned decision before they run
  // anything.
  params["script"] = script;
  ChangeRequest c;
  c.tool_name = tool;
  c.detail = {{"kind", "shell_confirm"}, {"motivo", motivo}, {"params", std::move(params)}};
  c.after = script;
  return ctx.stage(c);
}

// Node's runner for a JavaScript project, Python's otherwise.
std::string guess_runner(ToolContext& ctx, const std::string& dir) {
  // Any sign of Python outweighs package.json: a folder with package.json and one .py file gives
  // "python", and so does a folder with neither. That answer is not final, since the script for
  // "python" tries pytest first and falls back to unittest.
  bool js = false;
  bool py = false;
  for (const auto& f : ctx.env.files.list(dir)) {
    const std::string n = lower(f.name);
    if (n == "package.json") js = true;
    auto ends = [&](const char* suffix) {
      const std::string s(suffix);
      // The length test comes first because the sizes are unsigned: for a name such as "a", 1 - 3
      // would wrap round to a huge position.
      return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".py") || n == "pyproject.toml" || n == "setup.cfg") py = true;
  }
  return js && !py ? "node" : "python";
}

// Builds the script once, shows it for approval, runs that same text and parses what it printed.
// The folder passes through confine before it is listed or used as the working directory.
ToolOutcome run_tests(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string dir = ctx.confine(a, "path");
  const std::string target = opt_text(a, "target");
  std::string runner = opt_text(a, "runner");
  if (runner.empty()) runner = guess_runner(ctx, dir);
  // test_script has no error case: a name it does not know falls through to the pytest-or-unittest
  // probe. Without this check "jest" would quietly run Python tests.
  if (runner != "python" && runner != "pytest" && runner != "unittest" && runner != "node") {
    throw ToolError("executor desconhecido: " + runner + " (use pytest, unittest ou node)");
  }
  const std::string script = test_script(ctx.env.files.command_shell(), runner, target);
  const std::string where = ctx.scope.relative(dir);
  Decision d = confirm(ctx, "run_tests", script,
                       "rodar os testes executa o código do projeto no seu computador",
                       {{"path", dir}, {"runner", runner}, {"target", target}});
  if (!d.accepted()) return decided("run_tests", where, d);
  // The lambda limits the feed's life to the command. Its destructor joins the sending thread
  // before the output is parsed, so no "running" event can follow the tool's outcome.
  ShellResult r = [&] {
    CommandFeed feed(ctx.env.events, "run_tests", verb("run_tests", where));
    return run_on_user_side(ctx, script, dir, &feed);
  }();
  std::string output = r.output;
  // For "python" the script names the runner it picked on the first line. In "@@runner pytest" the
  // prefix takes 9 characters and the line break is at 15, so substr(9, 6) gives "pytest". The
  // parser needs this name, because the two runners report differently.
  if (output.rfind("@@runner ", 0) == 0) {
    const auto nl = output.find('\n');
    runner = output.substr(9, nl == std::string::npos ? std::string::npos : nl - 9);
  }
  // Still "python" here means that no marker line came first, so the output is read as unittest's.
  if (runner == "python") runner = "unittest";
  TestRun run = read_test_output(runner, output, dir);
  ToolOutcome out;
  // Failing tests still count as "done": the tool did its work, and the failures and exit code
  // tell the rest.
  out.status = "done";
  out.result = describe(run, r.exit_code);
  // What the parser could not place (an import error, a syntax error) is in
  // the output's end.
  if (run.failures.empty() && r.exit_code != 0) out.result += "\n\n" + tail(output, 3000);
  // With failures listed, the result holds their description and not the raw output, so the
  // pointer is added even when the output is short.
  if (output.size() > kOutputPage || !run.failures.empty()) out.result += about_the_rest(output);
  out.verb_human = verb("run_tests", where);
  out.event_detail = {{"output", head(output, 20000)},
                      {"exit_code", r.exit_code},
                      {"runner", runner},
                      {"falhas", run.failures.size()},
                      {"resumo", run.summary}};
  return out;
}

ToolOutcome list_packages(ToolContext& ctx, const ToolCall& call) {
  const std::string dir = ctx.confine(call.arguments, "path");
  // Reading pip's list runs none of the project's code: nothing to approve.
  const std::string script = package_list_script(ctx.env.files.command_shell());
  // No feed is passed, so this takes the plain run_shell path and shows no live output.
  ShellResult r = run_on_user_side(ctx, script, dir);
  ToolOutcome out;
  out.verb_human = verb("list_packages", ctx.scope.relative(dir));
  // Tested before the exit code, because the script prints this marker and ends normally when
  // .venv is missing. That is an answer for the model, not an error.
  if (r.output.rfind("@@sem-venv", 0) == 0) {
    out.result =
        "A pasta do projeto ainda não tem um ambiente virtual (.venv); install_packages cria um "
        "e instala nele.";
  } else if (r.exit_code != 0) {
    out.status = "error";
    out.result = "Erro: não foi possível listar os pacotes do .venv (código " +
                 std::to_string(r.exit_code) + ").\n" + tail(r.output, 2000);
  } else {
    int n = 0;
    // The freeze format puts one package on a line, so line ends are counted: "a==1" and "b==2",
    // each with its line break, give 2.
    for (char c : r.output) n += c == '\n' ? 1 : 0;
    out.result = "Pacotes no ambiente do projeto (.venv), " + std::to_string(n) + ":\n" +
                 head(r.output, kOutputPage);
    if (r.output.size() > kOutputPage) out.result += about_the_rest(r.output);
  }
  out.event_detail = {{"output", head(r.output, 20000)}, {"exit_code", r.exit_code}};
  return out;
}

ToolOutcome install_packages(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string dir = ctx.confine(a, "path");
  if (!a.contains("packages") || !a["packages"].is_array() || a["packages"].empty()) {
    throw ToolError("informe a lista de pacotes em packages");
  }
  // A name, extras and a version, as pip takes them: nothing the shell or
  // pip would read as an option, a path or an address.
  static const std::regex requirement(
      R"(^[A-Za-z0-9][A-Za-z0-9._-]*(\[[A-Za-z0-9._,-]+\])?((==|>=|<=|~=|!=|<|>)[A-Za-z0-9.*+!_-]+(,(==|>=|<=|~=|!=|<|>)[A-Za-z0-9.*+!_-]+)*)?$)");
  std::vector<std::string> packages;
  for (const auto& p : a["packages"]) {
    // regex_match must cover the whole string, and the first character must be a letter or digit.
    // So "requests[socks]>=2,<3" passes, while "-r" and "./pkg" are refused. One bad entry stops
    // the call before anything is shown or run.
    if (!p.is_string() || !std::regex_match(p.get<std::string>(), requirement)) {
      throw ToolError(
          "nome de pacote inválido: " + (p.is_string() ? p.get<std::string>() : p.dump()) +
          " (use nome, ou nome==versão)");
    }
    packages.push_back(p.get<std::string>());
  }
  // The pattern lets < and > through, which a shell would take as redirections.
  // package_install_script puts each word in single quotes, so "flask>=2" reaches pip as one
  // argument.
  const std::string script = package_install_script(ctx.env.files.command_shell(), packages);
  const std::string where = ctx.scope.relative(dir);
  Decision d = confirm(ctx, "install_packages", script,
                       "instalar pacotes baixa e roda código de terceiros no seu computador, "
                       "e não tem undo",
                       {{"path", dir}, {"packages", packages}});
  if (!d.accepted()) return decided("install_packages", where, d);
  ShellResult r = [&] {
    CommandFeed feed(ctx.env.events, "install_packages", verb("install_packages", where));
    return run_on_user_side(ctx, script, dir, &feed);
  }();
  ToolOutcome out;
  // Unlike in run_tests, a non-zero code means here that the work itself was not done, so it is an
  // error.
  out.status = r.exit_code == 0 ? "done" : "error";
  out.result =
      (r.exit_code == 0 ? "Pacotes instalados no .venv do projeto: "
                        : "A instalação falhou (código " + std::to_string(r.exit_code) + "): ") +
      [&] {
        std::string s;
        for (const auto& p : packages) s += (s.empty() ? "" : ", ") + p;
        return s;
      }() +
      ".\n" + tail(r.output, 2000);
  // The limit must match the one given to tail above: the pointer then appears exactly when the
  // output was cut.
  if (r.output.size() > 2000) out.result += about_the_rest(r.output);
  out.verb_human = verb("install_packages", where);
  out.event_detail = {{"output", head(r.output, 20000)}, {"exit_code", r.exit_code}};
  return out;
}

ToolOutcome command_output_read(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  std::size_t offset = 0;
  // A missing, negative or non-integer offset counts as 0 rather than failing, so a call without
  // arguments reads from the start.
  if (a.contains("offset") && a["offset"].is_number_integer() && a["offset"].get<long long>() > 0) {
    offset = a["offset"].get<std::size_t>();
  }
  const std::string& all = ctx.last_command_output;
  if (all.empty()) throw ToolError("nenhum comando rodou ainda nesta tarefa");
  // An offset equal to the size is refused too, as no byte is left to read there.
  if (offset >= all.size())
    throw ToolError("offset além do fim da saída (" + std::to_string(all.size()) + " bytes)");
  // Start on a character, not inside one.
  while (offset < all.size() && (static_cast<unsigned char>(all[offset]) & 0xC0) == 0x80) ++offset;
  std::string page = head(all.substr(offset), kOutputPage);
  // Counted from the page's real size and from the offset after its move to a character's start,
  // so it need not be the requested offset plus 6000. The model passes this number back to go on
  // reading.
  const std::size_t next = offset + page.size();
  ToolOutcome out;
  out.result = page;
  out.result += next < all.size() ? "\n(continua: offset " + std::to_string(next) + " de " +
                                        std::to_string(all.size()) + " bytes)"
                                  : "\n(fim da saída)";
  out.verb_human = verb("command_output_read", "");
  return out;
}

json packages_schema() {
  json s = schema({{"path", str("Pasta do projeto (padrão: a pasta de trabalho)")}}, {});
  s["properties"]["packages"] = {{"type", "array"},
                                 {"items", {{"type", "string"}}},
                                 {"description", "Pacotes: nome ou nome==versão"}};
  // Must agree with install_packages, which refuses a call without a non-empty packages array.
  s["required"] = json::array({"packages"});
  return s;
}

}  // namespace

// waits_for_user is set on the two tools whose functions call confirm. Keep flag and function in
// step when either changes.
std::vector<Tool> code_tools() {
  return {
      {.spec = {"run_tests",
                "Roda os testes do projeto (pytest ou unittest em Python; node --test em JS) "
                "no computador do usuário, que aprova antes, e devolve as falhas resumidas.",
                schema({{"path", str("Pasta do projeto (padrão: a pasta de trabalho)")},
                        {"target", str("Arquivo ou teste específico (opcional)")},
                        {"runner", str("pytest, unittest ou node (padrão: conforme o projeto)")}},
                       {})},
       .label = "rodando os testes",
       .kind = ToolKind::terminal,
       .read_only = false,
       .waits_for_user = true,
       .run = run_tests},
      {.spec = {"list_packages",
                "Lista os pacotes Python instalados no ambiente virtual do projeto (.venv).",
                schema({{"path", str("Pasta do projeto (padrão: a pasta de trabalho)")}}, {})},
       .label = "conferindo os pacotes instalados",
       .kind = ToolKind::terminal,
       .read_only = false,  // runs a command on the user's machine, though it changes nothing
       .run = list_packages},
      {.spec = {"install_packages",
                "Instala pacotes Python no ambiente virtual do projeto (.venv, criado se faltar; "
                "nunca no Python do sistema). O usuário aprova antes.",
                packages_schema()},
       .label = "instalando pacotes",
       .kind = ToolKind::terminal,
       .read_only = false,
       .waits_for_user = true,
       .run = install_packages},
      {.spec = {"command_output_read",
                "Lê a saída completa do último comando (testes, instalação, terminal) a partir "
                "de um offset em bytes.",
                [] {
                  // Built by a lambda called on the spot, since the offset property is added after
                  // schema returns. Nothing is marked as required, in line with the default of 0.
                  json s = schema(json::object(), {});
                  s["properties"]["offset"] = {{"type", "integer"},
                                               {"description", "Byte inicial (padrão 0)"}};
                  return s;
                }()},
       .label = "lendo a saída do comando",
       .kind = ToolKind::reading,
       .run = command_output_read},
  };
}

}  // namespace zavo::engine::detail
