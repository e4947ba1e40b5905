#!/usr/bin/env bash
# Installs what is missing, builds the suite twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test in both builds, builds the Debian package and tries
# it on this machine (packaging/test-package.sh: installed, checked, purged), then fuzzes the
# readers of outside input for a bounded time (KZ4_FUZZ_SECONDS per DER target, default 60;
# KZ4_FUZZ_MORE_SECONDS per other target, default 30). Each step's time is printed, and at the
# end a summary of them. Compilations go through ccache when it is installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"

# The tests run the Debian python3 that install-deps.sh provides (its python3-lxml included). A
# version manager's shim found first on PATH costs seconds of start-up for each of the hundreds of
# servers and checkers the tests start, so the Debian one is put in front.
if [ -x /usr/bin/python3 ]; then
  mkdir -p "$top/build/tool-path"
  ln -sf /usr/bin/python3 "$top/build/tool-path/python3"
  export PATH="$top/build/tool-path:$PATH"
fi

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
start=$(date +%s)
summary=()
# took NAME SINCE: prints and keeps the seconds since SINCE under NAME.
took() {
  local line="$1 took $(( $(date +%s) - $2 )) s"
  echo "== $line"
  summary+=("$line")
}

for variant in release sanitize; do
  step=$(date +%s)
  build="$top/build/$variant"
  options=(-DKZ4_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # The sanitizer tree is made for its tests alone: no test runs the benchmark program.
  [ "$variant" = sanitize ] && options=(-DKZ4_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DKZ4_BUILD_BENCH=OFF)
  cmake -S "$top" -B "$build" -G Ninja "${options[@]}" "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
  took "build ($variant)" "$step"
done

status=0
for variant in sanitize release; do
  step=$(date +%s)
  echo "== tests ($variant build)"
  (cd "$top/build/$variant" && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
  took "tests ($variant build)" "$step"
done
took "build and tests" "$start"

# The Debian package, built from the plain build, installed on this machine, checked and purged.
step=$(date +%s)
echo "== the Debian package"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" bash "$top/packaging/test-package.sh" "$top/build/release" || status=1
took "package" "$step"

# The readers of outside input are fuzzed for a bounded time on every run.
step=$(date +%s)
echo "== fuzzing"
KZ4_FUZZ_SECONDS=${KZ4_FUZZ_SECONDS:-60} bash "$top/tools/fuzz.sh" || status=1
took "fuzzing" "$step"
took "all" "$start"
printf '== %s\n' "${summary[@]}"
exit $status
