#!/bin/sh
# Checks the shipped rule files and runs their unit tests (monitoring/tests) with
# promtool. Exits 77, which CTest counts as skipped, when promtool is missing.
set -e
promtool=$(command -v promtool) || {
  echo "promtool is not installed (Debian package prometheus; scripts/install-deps installs it)"
  exit 77
}
cd "$1"
"$promtool" check rules alerts.yaml rules.yaml
"$promtool" test rules tests/*.yaml
