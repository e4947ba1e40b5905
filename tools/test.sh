#!/usr/bin/env bash
# Installs what is missing, builds the suite twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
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
exit $status
