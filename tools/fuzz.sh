#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build tree of their own and runs each for a
# bounded time, seeded with the DER files of a freshly made test PKI. Exits non-zero when a
# target reports a finding (crash, sanitizer error, leak, time-out or memory limit); the input
# that caused it is kept in <build>/findings.
#   KZ4_FUZZ_SECONDS  time per target (default 60)
#   KZ4_FUZZ_BUILD    build tree (default build/fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${KZ4_FUZZ_SECONDS:-60}
build=${KZ4_FUZZ_BUILD:-$top/build/fuzz}
targets=(Asn1DerFuzz XmlObjectSetBerFuzz)

start=$(date +%s)
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DKZ4_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$top/tests/pki/make-test-pki.sh" "$work/pki" >/dev/null
mkdir "$work/seeds"
cp "$work"/pki/*.der "$work/seeds/"

findings="$build/findings"
rm -rf "$findings"
mkdir -p "$findings"
status=0
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s"
  corpus="$work/corpus-$target"
  mkdir "$corpus"
  cp "$work"/seeds/* "$corpus/"
  if ! "$build/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" "$corpus" \
      >"$work/$target.log" 2>&1; then
    status=1
    tail -n 60 "$work/$target.log"
    echo "== $target: finding, input kept in $findings"
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/$target.log" || true
  fi
done
echo "== fuzzing took $(( $(date +%s) - start )) s"
exit $status
