#!/usr/bin/env bash
# Installs what is missing, builds the suite twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test in both builds, builds the Debian package and tries
# it on this machine (packaging/test-package.sh: installed, checked, purged), then fuzzes the
# readers of outside input for a bounded time (KZ4_FUZZ_SECONDS per DER target, default 60;
# KZ4_FUZZ_MORE_SECONDS per other target, default 30).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"

jobs=$(nproc)
start=$(date +%s)
for variant in release sanitize; do
  build="$top/build/$variant"
  sanitize=OFF
  [ "$variant" = sanitize ] && sanitize=ON
  cmake -S "$top" -B "$build" -G Ninja -DKZ4_SANITIZE=$sanitize \
    -DCMAKE_BUILD_TYPE=$([ "$variant" = sanitize ] && echo Debug || echo RelWithDebInfo) >/dev/null
  cmake --build "$build" -j "$jobs"
done

status=0
for variant in sanitize release; do
  echo "== tests ($variant build)"
  (cd "$top/build/$variant" && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
done
echo "== build and tests took $(( $(date +%s) - start )) s"

# The Debian package, built from the plain build, installed on this machine, checked and purged.
echo "== the Debian package"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" bash "$top/packaging/test-package.sh" "$top/build/release" || status=1

# The readers of outside input are fuzzed for a bounded time on every run.
echo "== fuzzing"
KZ4_FUZZ_SECONDS=${KZ4_FUZZ_SECONDS:-60} bash "$top/tools/fuzz.sh" || status=1
exit $status
