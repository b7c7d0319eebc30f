#!/bin/bash
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qsw.*=false"
for which in base-a4e587e after-snapshot; do
  b=/work/me/$which/build-bench
  echo "=== $which load $(cut -d' ' -f1 /proc/loadavg)"
  $b/bench/qsw_bench --devsim $b/tools/devsim/qsw-devsim --app $b/bench/qsw_bench_app --program $b/app/QSW2x1 --plain $b/bench/qsw_plain_loop --runs 5 --seconds 2.5 --samples 600 2>/work/me/rerun-$which.err
done
