#!/usr/bin/env bash
# Measures the engine against the tools a user would pick instead and prints the ratios.
#
# Usage: bench/run.sh [--quick] [--file-only] [--cpu N] [--limit SECONDS] [--keep]
#   --quick        smaller documents and files (1 MB / 10 MB, 100 MB file, series to 10 MB)
#   --file-only    only the large file signed by reference: signed, verified and digested
#   --cpu N        the core every measured process is pinned to (default: the last one)
#   --limit S      a case using more than S seconds of CPU is stopped and reported as such, and
#                  the larger sizes of its series are not run (default 900)
#   --keep         keep the working folder (documents, signatures, raw figures) and print it
#
# It builds a RelWithDebInfo tree (build/release, or $KZ4_BENCH_BUILD) when needed, makes the
# inputs in a temporary folder (a test PKI with an RSA-2048 signer, a store holding it, generated
# documents; nothing is committed), checks every signature made with the engine's verification
# and with xmlsec1, and times each case in a process of its own pinned to one core, taking its
# CPU time (user + system) and peak resident memory with /usr/bin/time.
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"
BUILD="${KZ4_BENCH_BUILD:-$ROOT/build/release}"

quick=0
file_only=0
keep=0
cpu=$(($(nproc) - 1))
limit=900
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --file-only) file_only=1 ;;
    --keep) keep=1 ;;
    --cpu) cpu="$2"; shift ;;
    --limit) limit="$2"; shift ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
  esac
  shift
done

if [[ $quick -eq 1 ]]; then
  big_sizes=(1048576 10485760)
  digest_bytes=$((100 * 1048576))
  series_sizes=(1024 10240 102400 1048576 10485760)
else
  big_sizes=(10485760 104857600)
  digest_bytes=$((1024 * 1048576))
  series_sizes=(1024 10240 102400 1048576 10485760 104857600)
fi

# --- the program, from a RelWithDebInfo tree ---------------------------------------------------
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$BUILD/CMakeCache.txt"; then
  echo "$BUILD is not a RelWithDebInfo tree; set KZ4_BENCH_BUILD to one" >&2
  exit 2
fi
cmake --build "$BUILD" -j4 --target kz4-bench >/dev/null
BENCH="$BUILD/bin/kz4-bench"

# --- inputs ------------------------------------------------------------------------------------
WORK="$(mktemp -d "${TMPDIR:-/tmp}/kz4-bench.XXXXXX")"
if [[ $keep -eq 1 ]]; then
  trap 'echo "working folder kept: $WORK"' EXIT
else
  trap 'rm -rf -- "$WORK"' EXIT
fi
PKI="$WORK/pki"
bash "$ROOT/tests/pki/make-test-pki.sh" "$PKI" >/dev/null
export KZ4_STORE_DIR="$WORK/stores"
"$BENCH" make-store --pki "$PKI"
RESULTS="$WORK/results.tsv"
printf 'case\tstatus\twall\tcpu\trss_kib\top_cpu\n' >"$RESULTS"

XADES_NS="http://uri.etsi.org/01903/v1.3.2#"
DSIG_NS="http://www.w3.org/2000/09/xmldsig#"
xmlsec_verify=(xmlsec1 --verify --trusted-pem "$PKI/root.crt" --untrusted-pem "$PKI/intermediate.crt"
  --id-attr:Id "$XADES_NS:SignedProperties" --id-attr:Id "$DSIG_NS:Object"
  --id-attr:Id "$DSIG_NS:Signature")

log() { printf '%s\n' "$*" >&2; }

# measure CASE COMMAND...: runs the command pinned to the core, under the time limit, and
# appends its figures to the results. Status: ok, failed, or over (stopped at the limit).
measure() {
  local name="$1"
  shift
  local status=ok
  # The limit is on CPU time (ulimit -t), so that a busy machine does not cut a case short.
  if ! taskset -c "$cpu" /usr/bin/time -o "$WORK/time" -f '%e %U %S %M' \
      bash -c 'ulimit -t "$0" && exec "$@"' "$limit" "$@" >"$WORK/out" 2>"$WORK/err"; then
    status=failed
    grep -qE 'terminated by signal (24|9)$' "$WORK/time" && status=over
    [[ $status == failed ]] && log "$name failed: $(tail -n 3 "$WORK/err")"
  fi
  local wall user sys rss
  read -r wall user sys rss < <(grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+$' "$WORK/time" | tail -n 1)
  local op
  op=$(sed -n 's/^op_cpu=\([0-9.]*\).*/\1/p' "$WORK/out")
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$status" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')" "$rss" "${op:--}" >>"$RESULTS"
  log "  $name: $status, ${wall}s wall, $(tail -n 1 "$RESULTS" | cut -f4)s cpu, ${rss} KiB"
  [[ $status == ok ]]
}

# check_repeat: how many times the engine verifies inside its run (its figure is the mean).
check_repeat=1
# check CASE FILE [ENGINE_CASE XMLSEC1_CASE]: the signature in FILE must verify with the
# engine's VerifySignature and with xmlsec1. Each check is a measured run: named ENGINE_CASE or
# XMLSEC1_CASE when given (a tool checking its own output makes its first timed verification),
# else CASE/by-engine and CASE/by-xmlsec1. The outcome is recorded as CASE/check.
check() {
  local name="$1" file="$2" status=ok
  measure "${3:-$name/by-engine}" "$BENCH" verify engine --repeat "$check_repeat" "$file" ||
    status=failed
  measure "${4:-$name/by-xmlsec1}" "${xmlsec_verify[@]}" "$file" || status=failed
  printf '%s/check\t%s\t-\t-\t-\t-\n' "$name" "$status" >>"$RESULTS"
}

# Runs of each large-document case whose median is taken, and repeats of one series point
# inside its process.
runs_for() { if (($1 <= 10485760)); then echo 3; else echo 1; fi; }
repeats_for() {
  local size=$1
  if ((size <= 10240)); then echo 50; elif ((size <= 102400)); then echo 10
  else echo 1; fi
}

label() { # 1048576 -> 1MB
  local size=$1
  if ((size >= 1073741824)); then echo "$((size / 1073741824))GB"
  elif ((size >= 1048576)); then echo "$((size / 1048576))MB"; else echo "$((size / 1024))KB"; fi
}

if [[ $file_only -eq 1 ]]; then
  big_sizes=()
  series_sizes=()
fi

# --- 2 KB: sign and verify per second, and the RSA signing limit --------------------------------
if [[ $file_only -eq 0 ]]; then
  log "2 KB document, in process (Google Benchmark)"
  "$BENCH" make-doc 2048 plain "$WORK/doc-2KB.xml"
  "$BENCH" sign engine --pki "$PKI" "$WORK/doc-2KB.xml" "$WORK/2KB-engine.xml" >/dev/null
  "$BENCH" sign xmlsec_c --pki "$PKI" "$WORK/doc-2KB.xml" "$WORK/2KB-xmlsec_c.xml" >/dev/null
  check 2KB/engine "$WORK/2KB-engine.xml"
  check 2KB/xmlsec_c "$WORK/2KB-xmlsec_c.xml"
  micro_time=1
  [[ $quick -eq 1 ]] && micro_time=0.3
  taskset -c "$cpu" "$BENCH" micro --pki "$PKI" --document "$WORK/doc-2KB.xml" \
    --benchmark_min_time="$micro_time" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$WORK/micro.json" >/dev/null
fi

# --- large enveloped documents: engine, xml-security-c and xmlsec1 -------------------------------
for size in "${big_sizes[@]}"; do
  l=$(label "$size")
  log "$l enveloped, each run in its own process"
  doc="$WORK/doc-$l.xml"
  "$BENCH" make-doc "$size" plain "$doc" "$WORK/tmpl-$l.xml"
  runs=$(runs_for "$size")
  for run in $(seq "$runs"); do
    measure "$l/engine/sign" "$BENCH" sign engine --pki "$PKI" "$doc" "$WORK/$l-engine.xml" || true
    measure "$l/xmlsec_c/sign" "$BENCH" sign xmlsec_c --pki "$PKI" "$doc" "$WORK/$l-xmlsec_c.xml" || true
    measure "$l/xmlsec1/sign" xmlsec1 --sign --privkey-pem "$PKI/signer.key,$PKI/signer.crt" \
      --output "$WORK/$l-xmlsec1.xml" "$WORK/tmpl-$l.xml" || true
  done
  for tool in engine xmlsec_c xmlsec1; do
    own_engine="" own_xmlsec1=""
    [[ $tool == engine ]] && own_engine="$l/engine/verify"
    [[ $tool == xmlsec1 ]] && own_xmlsec1="$l/xmlsec1/verify"
    [[ -s "$WORK/$l-$tool.xml" ]] && check "$l/$tool" "$WORK/$l-$tool.xml" "$own_engine" "$own_xmlsec1"
  done
  for run in $(seq "$runs"); do
    [[ -s "$WORK/$l-xmlsec_c.xml" ]] &&
      measure "$l/xmlsec_c/verify" "$BENCH" verify xmlsec_c "$WORK/$l-xmlsec_c.xml" || true
    ((run == 1)) && continue
    [[ -s "$WORK/$l-engine.xml" ]] &&
      measure "$l/engine/verify" "$BENCH" verify engine "$WORK/$l-engine.xml" || true
    [[ -s "$WORK/$l-xmlsec1.xml" ]] &&
      measure "$l/xmlsec1/verify" "${xmlsec_verify[@]}" "$WORK/$l-xmlsec1.xml" || true
  done
  rm -f -- "$doc" "$WORK/tmpl-$l.xml"
done

# --- a large file signed by reference: the engine's digest against openssl dgst ------------------
# The file is far beyond the HTTP body cap (64 MiB by default), which bounds only what is read
# whole: a file signed by reference is digested in pieces under the default settings.
l=$(label "$digest_bytes")
log "$l detached file: signed by reference, verified and digested"
file="$WORK/detached-$l.bin"
head -c "$digest_bytes" /dev/urandom >"$file"
expected=$(openssl dgst -sha256 -binary "$file" | base64 -w0)
if measure "$l/engine/sign-by-reference" "$BENCH" sign-detached --pki "$PKI" "$file" \
    "$WORK/detached.xml"; then
  check "$l/detached" "$WORK/detached.xml" "$l/engine/verify-by-reference"
  grep -qF "$expected" "$WORK/detached.xml" ||
    printf '%s/digest-equal\tfailed\t-\t-\t-\t-\n' "$l" >>"$RESULTS"
fi
for run in 1 2 3; do
  measure "$l/openssl/digest" openssl dgst -sha256 "$file" || true
  measure "$l/engine/digest" "$BENCH" digest --pki "$PKI" "$file" || true
done
rm -f -- "$file"

# --- size series, plain and with an entity reference in every fourth record --------------------
for kind in plain entities; do
  [[ ${#series_sizes[@]} -eq 0 ]] && break
  stopped=""
  previous_op=0
  for size in "${series_sizes[@]}"; do
    l=$(label "$size")
    name="series/$kind/$l"
    # The largest plain documents were measured above with the same commands.
    if [[ $kind == plain ]] && grep -q "^$l/engine/sign	" "$RESULTS"; then
      continue
    fi
    if [[ -n $stopped ]]; then
      printf '%s/engine/sign\tskipped\t-\t-\t-\t-\n' "$name" >>"$RESULTS"
      continue
    fi
    log "series: $kind $l"
    doc="$WORK/series-$kind-$l.xml"
    "$BENCH" make-doc "$size" "$kind" "$doc"
    runs=$(repeats_for "$size")
    if measure "$name/engine/sign" "$BENCH" sign engine --pki "$PKI" --repeat "$runs" \
        "$doc" "$WORK/series-engine.xml"; then
      check_repeat=$runs
      check "$name/engine" "$WORK/series-engine.xml" "$name/engine/verify"
      check_repeat=1
    else
      stopped=yes
    fi
    measure "$name/xmlsec_c/sign" "$BENCH" sign xmlsec_c --pki "$PKI" --repeat "$runs" \
      "$doc" "$WORK/series-xmlsec_c.xml" || true
    rm -f -- "$doc"
    # The next size (ten times larger) must fit in the limit: its cost is foreseen with the
    # growth just seen (at least tenfold); stop when it plainly cannot fit.
    op_used=$(grep "^$name/engine/sign	ok" "$RESULTS" | cut -f6)
    if [[ -z $stopped && -n $op_used ]] &&
        awk -v c="$op_used" -v p="$previous_op" -v l="$limit" \
          'BEGIN { g = (p > 0 && c / p > 10) ? c / p : 10; exit !(c * g > l) }'; then
      stopped=yes
      log "  $name took ${op_used}s: the next size would pass the ${limit}s limit"
    fi
    previous_op="${op_used:-0}"
  done
done

# --- signatures holding many stored items: each count twice the one before -------------------
# A reader that walks the document once per item shows up as four times the time for twice the
# items; the engine must stay near two.
log "stored items"
stored="$WORK/stored"
mkdir -p "$stored"
"$BENCH" sign engine --pki "$PKI" "$WORK/doc-2KB.xml" "$stored/signed.xml" >/dev/null
"$BENCH" stamped-text "$stored/signed.xml" "$stored/stamped.txt"
openssl ts -query -data "$stored/stamped.txt" -sha1 -cert -out "$stored/stamped.tsq" 2>/dev/null
openssl ts -reply -config "$PKI/tsa.cnf" -queryfile "$stored/stamped.tsq" -token_out \
  -out "$stored/stamped.tst" 2>/dev/null
if [[ $quick -eq 1 ]]; then
  stored_counts=("stamps 2000 4000 8000" "values 5000 10000 20000" "archives 125 250 500")
else
  stored_counts=("stamps 20000 40000 80000" "values 10000 20000 40000" "archives 250 500 1000")
fi
for entry in "${stored_counts[@]}"; do
  read -r kind counts <<<"$entry"
  for count in $counts; do
    doc="$stored/$kind-$count.xml"
    "$BENCH" stored-doc "$kind" "$count" "$stored/signed.xml" "$stored/stamped.tst" \
      "$PKI/signer.der" "$PKI/crl-intermediate.crl.der" "$doc"
    measure "stored/$kind/$count" "$BENCH" stored-read "$kind" "$doc" || true
    rm -f -- "$doc"
  done
done

python3 "$ROOT/bench/report.py" "$RESULTS" "$WORK/micro.json" "$(nproc)" "$cpu"
