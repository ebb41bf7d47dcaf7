#include "tools/command_scripts.hpp"

namespace zavo::engine::detail {

namespace {

constexpr const char* kPytest = "-m pytest -q -rfE --tb=short -p no:cacheprovider";

std::string args_of(CommandShell shell, const std::string& target) {
  return target.empty() ? "" : " " + quoted_word(shell, target);
}

// POSIX sh: both streams into one, in the order they were written.
std::string sh_tests(const std::string& runner, const std::string& arg) {
  if (runner == "node") return "node --test --test-reporter=tap" + arg + " 2>&1\n";
  std::string s = "export PYTHONDONTWRITEBYTECODE=1\n";
  s += "PY=python3; [ -x .venv/bin/python ] && PY=.venv/bin/python\n";
  if (runner == "unittest") return s + "\"$PY\" -m unittest" + arg + " 2>&1\n";
  if (runner == "pytest") return s + "\"$PY\" " + kPytest + arg + " 2>&1\n";
  return s + "if \"$PY\" -c 'import pytest' 2>/dev/null; then\n" +
         "  echo '@@runner pytest'; \"$PY\" " + kPytest + arg + " 2>&1\nelse\n" +
         "  echo '@@runner unittest'; \"$PY\" -m unittest" + arg + " 2>&1\nfi\n";
}

// PowerShell: a program's standard error is left to the worker, which reads
// both streams (PowerShell would wrap each line of it in an error record);
// Python writes UTF-8 whatever the console's code page; the script's exit
// code is the program's.
std::string powershell_tests(const std::string& runner, const std::string& arg) {
  if (runner == "node") return "& node --test --test-reporter=tap" + arg + "\nexit $LASTEXITCODE\n";
  std::string s = "$env:PYTHONDONTWRITEBYTECODE = '1'\n$env:PYTHONUTF8 = '1'\n";
  s += "$py = 'python'; if (Test-Path '.venv\\Scripts\\python.exe') { $py = "
       "'.venv\\Scripts\\python.exe' }\n";
  if (runner == "unittest") return s + "& $py -m unittest" + arg + "\nexit $LASTEXITCODE\n";
  if (runner == "pytest") return s + "& $py " + kPytest + arg + "\nexit $LASTEXITCODE\n";
  return s + "& $py -c 'import pytest' 2>$null\n" + "if ($LASTEXITCODE -eq 0) {\n" +
         "  Write-Output '@@runner pytest'; & $py " + kPytest + arg + "\n} else {\n" +
         "  Write-Output '@@runner unittest'; & $py -m unittest" + arg + "\n}\n" +
         "exit $LASTEXITCODE\n";
}

}  // namespace

std::string quoted_word(CommandShell shell, const std::string& word) {
  // Both shells take a single-quoted word literally; only the quote itself
  // needs care: sh closes and reopens around it, PowerShell doubles it.
  const std::string quote = shell == CommandShell::powershell ? "''" : "'\\''";
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += quote;
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string test_script(CommandShell shell, const std::string& runner, const std::string& target) {
  const std::string arg = args_of(shell, target);
  return shell == CommandShell::powershell ? powershell_tests(runner, arg) : sh_tests(runner, arg);
}

std::string package_list_script(CommandShell shell) {
  if (shell == CommandShell::powershell) {
    return "if (Test-Path '.venv\\Scripts\\python.exe') {\n"
           "  & '.venv\\Scripts\\python.exe' -m pip list --disable-pip-version-check "
           "--format=freeze\n  exit $LASTEXITCODE\n} else { Write-Output '@@sem-venv' }\n";
  }
  return "if [ -x .venv/bin/python ]; then .venv/bin/python -m pip list "
         "--disable-pip-version-check --format=freeze 2>&1; else echo '@@sem-venv'; fi\n";
}

std::string package_install_script(CommandShell shell, const std::vector<std::string>& packages) {
  std::string words;
  for (const auto& p : packages) words += " " + quoted_word(shell, p);
  if (shell == CommandShell::powershell) {
    return "$env:PYTHONUTF8 = '1'\n"
           "if (-not (Test-Path '.venv\\Scripts\\python.exe')) {\n"
           "  & python -m venv .venv\n  if ($LASTEXITCODE -ne 0) { exit 1 }\n}\n"
           "& '.venv\\Scripts\\python.exe' -m pip install --disable-pip-version-check --no-input" +
           words + "\nexit $LASTEXITCODE\n";
  }
  return "[ -x .venv/bin/python ] || python3 -m venv .venv || exit 1\n"
         ".venv/bin/python -m pip install --disable-pip-version-check --no-input" +
         words + " 2>&1\n";
}

}  // namespace zavo::engine::detail
