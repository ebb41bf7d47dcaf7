#!/usr/bin/env bash
# Formatting and lint, warnings as errors: clang-format, clang-tidy, Prettier, ESLint.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cxx < <(git ls-files '*.cpp' '*.hpp' '*.h')
if [ ${#cxx[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${cxx[@]}"
fi

npx eslint --max-warnings 0 ui
npx prettier --check ui bench scripts docs README.md

# clang-tidy needs the compile database of a configured build.
if [ -f build/compile_commands.json ]; then
  # Product sources; test files are held to the compiler's warnings only.
  # Only what this build compiles: the Windows-only units are checked by the
  # cross build's own compiler database.
  mapfile -t units < <(git ls-files 'host/*.cpp' 'services/*.cpp' | grep -v -E '/tests?/|_test\.cpp$' |
    grep -F -x -f <(grep -o '"file": *"[^"]*"' build/compile_commands.json | sed -E 's/.*"([^"]*)"$/\1/' |
      sed "s|^$PWD/||"))
  if [ ${#units[@]} -gt 0 ]; then
    printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 1 scripts/tidy-one.sh
  fi
fi
echo "lint: ok"
