#!/usr/bin/env bash
# Every test suite: lint, the interface's unit tests, the native suites (unit,
# integration, services over loopback, the desktop window under Xvfb) and the
# interface in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/lint.sh
npm test
# The cloud route suites run a second time on a throw-away PostgreSQL cluster
# (their CTest entries named postgresql.*).
. scripts/test_postgres.sh
pg_test_start
trap pg_test_stop EXIT
ctest --preset default
# The interface in headless Chromium: client core, explorer and file viewer
# (against the real worker, and against the cloud service alone), accounts
# (against the real cloud service), the task flow, the analysis mode and the
# model profile settings (real cloud service, worker and agent engine on a
# scripted model), the other settings sections and package mode, modules,
# procedures and the set-up assistant; the modules at work, each ready-made
# request on its own fixtures (moduleWork: tests, packages, photo renames;
# modulePhotoReport: the photo report, the inspection report, photo edits;
# moduleCodeStream: a long test run's live output and its interruption;
# moduleCatalogue: PDFs, versions, a filled report, a delegated step;
# moduleMeeting: a recording transcribed into minutes; moduleData: dashboards,
# sheet comparison, normalisation and inconsistencies; moduleChart: a series
# read off a chart, a curve from its formula); credit purchases, the
# protection control and the terminal panel, the accessibility scan (axe-core,
# WCAG 2.2 A and AA, both themes) and the keyboard-only walk; then two cloud
# instances on the PostgreSQL cluster behind HAProxy, over HTTP.
suites=(run files filesCloud account tasks analysis profiles settings modules)
suites+=(moduleWork modulePhotoReport moduleCodeStream moduleCatalogue moduleMeeting moduleData moduleChart)
suites+=(credits protection terminal a11y keyboard instances)
for suite in "${suites[@]}"; do
  node "ui/e2e/$suite.mjs"
done
