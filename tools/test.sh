#!/usr/bin/env bash
# Installs what is missing, builds the suite twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs each test entry in the one tree tests/test-trees.txt gives it
# (each tree builds only the test programs it runs), builds the Debian package and tries
# it on this machine (packaging/test-package.sh: installed, checked, purged), then fuzzes the
# readers of outside input for a bounded time (KZ4_FUZZ_SECONDS per DER target, default 60;
# KZ4_FUZZ_MORE_SECONDS per other target, default 30). Each step's time is printed with the
# processor time it used, each tree's twenty slowest tests after its run, and at the end a
# summary of the steps.
#
# Steps that do not depend on each other overlap, since the tests spend much of their time
# waiting on servers, browsers and windows: the sanitizer tree builds beside the plain build and
# its tests, the fuzz tree builds while the sanitizer build's tests run, and the fuzzers run
# beside the package check. The sanitizer tree is the longest road, so it starts first. A step
# beside another runs at the same priority, so the tests beside a build share the processor with
# it: at a lower priority, on a machine busy with other work (stress-ng --cpu 8 in the same
# session), every busy process of that work took the processor before the build, which then ran
# after the tests instead of beside them (a cold run took 102 minutes; at the same priority, 48).
# The two trees' tests take turns: run side by side they share the processor no better, and each
# costs more of it. Compilations go through ccache, keyed on paths
# relative to this checkout, so a clone in another folder finds what an earlier build left in
# the cache.
#
# Every test entry has one time limit, ctest's (KZ4_TEST_TIMEOUT, default 600 s), which Qt Test's
# own watchdog is given too.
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
# Test entries run three to every four cores: the tests start servers, browsers and checkers of
# their own, so one entry per core keeps more processes busy than there are cores, and on a
# virtual machine, where page faults and the processors' flushes of each other's page tables are
# dear, that cost about a fifth more processor time and ended no sooner.
test_jobs=$(( (jobs * 3 + 3) / 4 ))
test_timeout=${KZ4_TEST_TIMEOUT:-600}
# Qt Test programs run outside kz4_add_qtest's entries get the same limit from here.
export QTEST_FUNCTION_TIMEOUT=$((test_timeout * 1000))
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
fi
logs="$top/build/logs"
mkdir -p "$logs"
start=$(date +%s)
summary=()
status=0
# children_cpu_seconds FILE: writes into FILE the processor seconds (user and system) of this
# shell's children that have ended and been waited for, and of theirs.
children_cpu_seconds() {
  # The builtin, run in this shell (not in a command substitution's copy of it), prints the
  # shell's own line and then its children's: "XmY.YYYs XmZ.ZZZs".
  times >"$1"
  awk 'NR == 2 {
         total = 0
         for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
         printf "%d\n", total
       }' "$1" >"$1.seconds"
  mv "$1.seconds" "$1"
}

# measured KEY COMMAND...: runs COMMAND in a shell of its own and keeps the processor seconds it
# took in $logs/cpu-KEY, which took shows beside the wall time: the sum is what a machine with
# fewer cores has to fit into its wall time.
measured() {
  local key=$1
  shift
  (
    result=0
    "$@" || result=$?
    children_cpu_seconds "$logs/cpu-$key"
    exit $result
  )
}

# took NAME SINCE [KEY [UNTIL]]: prints and keeps the seconds from SINCE to UNTIL (default now)
# under NAME, with the processor seconds measured under KEY.
took() {
  local line="$1 took $(( ${4:-$(date +%s)} - $2 )) s"
  [ -n "${3:-}" ] && [ -s "$logs/cpu-$3" ] && line+=" ($(cat "$logs/cpu-$3") s of processor time)"
  echo "== $line"
  summary+=("$line")
}

# build_tree VARIANT: configures and builds one tree (release or sanitize).
build_tree() {
  local build="$top/build/$1"
  local options=(-DKZ4_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # The sanitizer tree is made for its tests alone: no test runs the benchmark program.
  [ "$1" = sanitize ] && options=(-DKZ4_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DKZ4_BUILD_BENCH=OFF)
  cmake -S "$top" -B "$build" -G Ninja "${options[@]}" -DKZ4_TEST_TIMEOUT="$test_timeout" "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
}

# run_tests VARIANT: the test entries one tree runs (tests/test-trees.txt): the plain entries in
# the release tree, the sanitize entries in the sanitizer tree. A tree with an entry that names no
# tree fails before any test runs. ctest starts the tests it knows to take long first, so that
# they do not run alone at the end; a fresh tree has no record of their times, and is given the
# one kept in tests/test-times.txt (the tests of two seconds or more of a plain run, which are
# also the GoogleTest tests that keep an entry of their own).
run_tests() {
  echo "== tests ($1 build)"
  local tree=plain
  [ "$1" = sanitize ] && tree=sanitize
  (cd "$top/build/$1" && ctest --show-only=json-v1) >"$logs/tests-$1.json" &&
    python3 "$top/tests/tools/check-test-trees.py" "$tree" "$logs/tests-$1.json" || return 1
  local times="$top/build/$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -e "$times" ]; then
    mkdir -p "$(dirname "$times")"
    cp "$top/tests/test-times.txt" "$times"
  fi
  local log="$logs/tests-$1.log" result=0
  # The checkers the tests start (xmlsec1 above all, hundreds of times in some tests) read no CA
  # bundle when they start: every start of xmlsec1 read the system's 140-odd CA certificates
  # first, over half its time. Their verdicts stay as they were: they verify against the roots
  # the tests name, and still find the system's CAs one by one in its hashed folder. The suite
  # reads that bundle by its path, and configures its HTTP client itself. A bundle named by the
  # caller is kept.
  (cd "$top/build/$1" && SSL_CERT_FILE="${SSL_CERT_FILE:-/dev/null}" \
    ctest -j "$test_jobs" -L "^$tree\$" --output-on-failure --timeout "$test_timeout") |
    tee "$log" || result=$?
  echo "== the slowest twenty tests ($1 build)"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.+) \.+ .* ([0-9.]+) sec$/\2 s  \1/p' "$log" |
    sort -rn | head -n 20
  return $result
}

# in_background NAME LOG COMMAND...: runs a step beside the script with its output in LOG; the
# step's start is kept in started_NAME, its process in pid_NAME and in steps, and its end in
# $logs/end-NAME, for finish.
steps=()
in_background() {
  local name=$1 log=$2
  shift 2
  printf -v "started_$name" '%s' "$(date +%s)"
  rm -f "$logs/end-$name"
  (
    result=0
    measured "$name" "$@" || result=$?
    date +%s >"$logs/end-$name"
    exit $result
  ) >"$log" 2>&1 &
  printf -v "pid_$name" '%s' "$!"
  steps+=("$!")
}

# end_tree PID: ends a process and everything it started: the process is stopped first, so that
# it starts nothing more while its children are ended.
end_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1"); do
    end_tree "$child"
  done
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
}

# stop_steps CODE: ends the steps still running beside this script, and the script with CODE. A
# step beside the script does not get the interrupt a terminal sends (a shell without job control
# starts it ignoring that). A signal sent to this script alone is taken once the step it runs in
# front has ended.
stop_steps() {
  trap - INT TERM
  for pid in "${steps[@]}"; do
    end_tree "$pid"
  done
  exit "$1"
}
trap 'stop_steps 130' INT
trap 'stop_steps 143' TERM

# finish NAME LABEL LOG: waits for a background step, prints its output and the time it took
# (to its own end, which may lie before this wait).
finish() {
  local pid_var="pid_$1" started_var="started_$1" result=0
  wait "${!pid_var}" || result=$?
  # An ended step's number may be given to another process: it leaves the list.
  local pid kept=()
  for pid in "${steps[@]}"; do
    [ "$pid" = "${!pid_var}" ] || kept+=("$pid")
  done
  steps=("${kept[@]}")
  echo "== $2"
  cat "$3"
  took "$2" "${!started_var}" "$1" "$(cat "$logs/end-$1" 2>/dev/null || date +%s)"
  return $result
}

in_background sanitize_build "$logs/build-sanitize.log" build_tree sanitize
step=$(date +%s)
# A failed plain build ends the run once the build beside it has ended, so none is left running.
measured release_build build_tree release || { wait "$pid_sanitize_build" || true; exit 1; }
took "build (release)" "$step" release_build

step=$(date +%s)
measured release_tests run_tests release || status=1
took "tests (release build)" "$step" release_tests
finish sanitize_build "build (sanitize)" "$logs/build-sanitize.log" || exit 1

in_background fuzz_build "$logs/build-fuzz.log" bash "$top/tools/fuzz.sh" build
step=$(date +%s)
measured sanitize_tests run_tests sanitize || status=1
took "tests (sanitize build)" "$step" sanitize_tests
fuzz_built=0
finish fuzz_build "build (fuzz)" "$logs/build-fuzz.log" || fuzz_built=1
took "build and tests" "$start"

# The Debian package, built from the plain build, installed on this machine, checked and purged,
# while the fuzzers run side by side, one per core, each for its bounded time.
if [ $fuzz_built -eq 0 ]; then
  in_background fuzz_run "$logs/fuzz.log" \
    env KZ4_FUZZ_SECONDS="${KZ4_FUZZ_SECONDS:-60}" bash "$top/tools/fuzz.sh" run
else
  status=1
fi
step=$(date +%s)
echo "== the Debian package"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
measured package "${sudo_cmd[@]}" bash "$top/packaging/test-package.sh" "$top/build/release" || status=1
took "package" "$step" package
if [ $fuzz_built -eq 0 ]; then
  finish fuzz_run "fuzzing" "$logs/fuzz.log" || status=1
fi
children_cpu_seconds "$logs/cpu-all"
took "all" "$start" all
printf '== %s\n' "${summary[@]}"
exit $status
