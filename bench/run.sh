#!/usr/bin/env bash
# Measures the engine against the tools a user would pick instead and prints the ratios.
#
# Usage: bench/run.sh [--quick] [--file-only] [--enveloped-only] [--sizes LIST] [--seed N]
#                     [--runs N] [--cpu N] [--limit SECONDS] [--keep]
#                     [--shapes LIST] [--shape-sizes LIST] [--shapes-only]
#   --quick        smaller documents and files (1 MB / 10 MB, 100 MB file, series to 10 MB)
#   --file-only    only the large file signed by reference: signed, verified and digested
#   --enveloped-only  only the 2 KB document and the large enveloped documents
#   --sizes LIST   the large enveloped documents, e.g. 10MB,100MB (instead of the defaults)
#   --seed N       the seed of the order the tools run in (default: from the clock; printed)
#   --runs N       runs of each large enveloped case (default 3 up to 10 MB, 1 above)
#   --cpu N        the core every measured process is pinned to (default: the last one)
#   --limit S      a case using more than S seconds of CPU is stopped and reported as such, and
#                  the larger sizes of its series are not run (default 900)
#   --keep         keep the working folder (documents, signatures, raw figures) and print it
#   --shapes LIST  the document shapes signed and verified besides the ledger (default: all ten,
#                  ubl,facturae,base64-lf,base64-cr,crlf,non-ascii,deep,bom,charrefs,
#                  single-quoted-tabs; "none" for none)
#   --shape-sizes LIST  their sizes (default 10MB; 1MB with --quick), e.g. 1MB,10MB,100MB
#   --shapes-only  only the document shapes
#
# It builds a RelWithDebInfo tree (build/release, or $KZ4_BENCH_BUILD) when needed, makes the
# inputs in a temporary folder (a test PKI with an RSA-2048 signer, a store holding it, generated
# documents; nothing is committed), checks every signature made with the engine's verification
# and with xmlsec1, and times each case in a process of its own pinned to one core, taking its
# CPU time (user + system) and peak resident memory with /usr/bin/time.
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"

quick=0
file_only=0
enveloped_only=0
sizes_asked=""
seed=""
runs_asked=""
keep=0
cpu=$(($(nproc) - 1))
limit=900
shapes_asked=""
shape_sizes_asked=""
shapes_only=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --file-only) file_only=1 ;;
    --enveloped-only) enveloped_only=1 ;;
    --sizes) sizes_asked="$2"; shift ;;
    --seed) seed="$2"; shift ;;
    --runs) runs_asked="$2"; shift ;;
    --keep) keep=1 ;;
    --cpu) cpu="$2"; shift ;;
    --limit) limit="$2"; shift ;;
    --shapes) shapes_asked="$2"; shift ;;
    --shape-sizes) shape_sizes_asked="$2"; shift ;;
    --shapes-only) shapes_only=1 ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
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

# sizes_into NAME LIST: the array NAME holds the sizes of LIST (such as 10MB,100MB) in bytes.
sizes_into() {
  local -n into="$1"
  into=()
  for asked in ${2//,/ }; do
    case "$asked" in
      *KB) into+=($((${asked%KB} * 1024))) ;;
      *MB) into+=($((${asked%MB} * 1048576))) ;;
      *) echo "sizes are written such as 10MB,100MB" >&2; exit 2 ;;
    esac
  done
}
[[ -n $sizes_asked ]] && sizes_into big_sizes "$sizes_asked"

shapes=(ubl facturae base64-lf base64-cr crlf non-ascii deep bom charrefs single-quoted-tabs)
[[ -n $shapes_asked ]] && read -r -a shapes <<<"${shapes_asked//,/ }"
[[ ${shapes[*]} == none ]] && shapes=()
shape_sizes=(10485760)
[[ $quick -eq 1 ]] && shape_sizes=(1048576)
[[ -n $shape_sizes_asked ]] && sizes_into shape_sizes "$shape_sizes_asked"

# The tools of one case run in a shuffled order per repetition, so that a machine whose load
# changes during the run does not favour the tool that always runs first. The seed is printed:
# the same seed gives the same order.
[[ -n $seed ]] || seed=$(($(date +%s%N) % 32768))
RANDOM=$seed
echo "order of the tools: seed $seed (--seed $seed repeats it)" >&2
# shuffle_into NAME ITEMS...: the array NAME holds the items in a random order. It runs in
# this shell, not in a command substitution, whose subshell would draw from a fresh seed.
shuffle_into() {
  local -n into="$1"
  shift
  into=("$@")
  local i j swap
  for ((i = ${#into[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    swap="${into[i]}"
    into[i]="${into[j]}"
    into[j]="$swap"
  done
}

# --- the program, from a RelWithDebInfo tree, and the inputs ----------------------------------
# shellcheck source=bench/common.sh
source "$ROOT/bench/common.sh"
bench_program "$ROOT"
bench_work_folder kz4-bench "$keep"
bench_signer "$ROOT" "$WORK"
RESULTS="$WORK/results.tsv"
printf 'case\tstatus\twall\tcpu\trss_kib\top_cpu\troute\n' >"$RESULTS"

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
  local op route
  op=$(sed -n 's/^op_cpu=\([0-9.]*\).*/\1/p' "$WORK/out")
  # The engine's routes and whole-document passes per run, as kz4-bench prints them.
  route=$(sed -n 's/^route=//p' "$WORK/out")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$status" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')" "$rss" "${op:--}" \
    "${route:--}" >>"$RESULTS"
  log "  $name: $status, ${wall}s wall, $(tail -n 1 "$RESULTS" | cut -f4)s cpu, ${rss} KiB" \
    "${route:+($route)}"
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
  printf '%s/check\t%s\t-\t-\t-\t-\t-\n' "$name" "$status" >>"$RESULTS"
}

# Runs of each large-document case whose median is taken, and repeats of one series point
# inside its process.
runs_for() {
  if [[ -n $runs_asked ]]; then echo "$runs_asked"
  elif (($1 <= 10485760)); then echo 3; else echo 1; fi
}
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
  shapes=()
fi
if [[ $shapes_only -eq 1 ]]; then
  big_sizes=()
  series_sizes=()
fi
[[ $enveloped_only -eq 1 ]] && series_sizes=()
# --enveloped-only keeps to the ledger unless shapes are asked for.
[[ $enveloped_only -eq 1 && -z $shapes_asked ]] && shapes=()

# --- 2 KB: sign and verify per second, and the RSA signing limit --------------------------------
if [[ $file_only -eq 0 && $shapes_only -eq 0 ]]; then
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
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$WORK/micro.json" >/dev/null
fi

# --- large enveloped documents: engine, xml-security-c and xmlsec1 -------------------------------
# sign_big TOOL CASE STEM: one timed enveloped signature by the tool of the document
# WORK/doc-STEM.xml (xmlsec1: of its template WORK/tmpl-STEM.xml) into WORK/STEM-TOOL.xml.
sign_big() {
  local tool="$1" c="$2" stem="$3"
  case "$tool" in
    engine | xmlsec_c)
      measure "$c/$tool/sign" "$BENCH" sign "$tool" --pki "$PKI" "$WORK/doc-$stem.xml" \
        "$WORK/$stem-$tool.xml" ;;
    xmlsec1)
      measure "$c/xmlsec1/sign" "${xmlsec1_sign[@]}" --output "$WORK/$stem-xmlsec1.xml" \
        "$WORK/tmpl-$stem.xml" ;;
  esac
}
# verify_big VERIFIER:OUTPUT CASE STEM: one timed verification of a tool's output. A tool
# verifying its own output is the case CASE/TOOL/verify; the engine and xmlsec1 verifying any
# output are its checks (CASE/OUTPUT/by-engine, CASE/OUTPUT/by-xmlsec1; a failed one is
# remembered).
declare -A check_failed=()
verify_big() {
  local verifier="${1%%:*}" output="${1#*:}" c="$2" stem="$3" name
  local file="$WORK/$stem-$output.xml"
  [[ -s $file ]] || return 0
  name="$c/$output/by-$verifier"
  [[ $verifier == "$output" ]] && name="$c/$verifier/verify"
  case "$verifier" in
    engine | xmlsec_c) measure "$name" "$BENCH" verify "$verifier" "$file" ;;
    xmlsec1) measure "$name" "${xmlsec_verify[@]}" "$file" ;;
  esac || { [[ $verifier != xmlsec_c ]] && check_failed[$output]=yes; }
}

# enveloped_case CASE STEM SIZE: the three signers over WORK/doc-STEM.xml (and its template),
# then the verifications of their outputs, each repetition in a shuffled order. The document
# and template are removed after signing, the outputs at the end.
enveloped_case() {
  local c="$1" stem="$2" size="$3" runs run tool case_ output
  runs=$(runs_for "$size")
  for run in $(seq "$runs"); do
    shuffle_into order engine xmlsec_c xmlsec1
    log " $c sign, run $run: ${order[*]}"
    for tool in "${order[@]}"; do sign_big "$tool" "$c" "$stem" || true; done
  done
  rm -f -- "$WORK/doc-$stem.xml" "$WORK/tmpl-$stem.xml"
  # The first run also checks every output with the engine and with xmlsec1 (for the tool's own
  # output that check is its first timed verification); the order is shuffled as for signing.
  check_failed=()
  for run in $(seq "$runs"); do
    cases=(engine:engine xmlsec_c:xmlsec_c xmlsec1:xmlsec1)
    ((run == 1)) && cases+=(engine:xmlsec_c engine:xmlsec1 xmlsec1:engine xmlsec1:xmlsec_c)
    shuffle_into order "${cases[@]}"
    log " $c verify, run $run: ${order[*]}"
    for case_ in "${order[@]}"; do verify_big "$case_" "$c" "$stem" || true; done
  done
  for output in engine xmlsec_c xmlsec1; do
    [[ -s "$WORK/$stem-$output.xml" ]] || continue
    printf '%s/%s/check\t%s\t-\t-\t-\t-\t-\n' "$c" "$output" \
      "$([[ -n ${check_failed[$output]:-} ]] && echo failed || echo ok)" >>"$RESULTS"
  done
}

for size in "${big_sizes[@]}"; do
  l=$(label "$size")
  log "$l enveloped, each run in its own process"
  "$BENCH" make-doc "$size" plain "$WORK/doc-$l.xml" "$WORK/tmpl-$l.xml"
  enveloped_case "$l" "$l" "$size"
done

# --- document shapes users sign besides the ledger, the same cases --------------------------------
for shape in "${shapes[@]}"; do
  for size in "${shape_sizes[@]}"; do
    l=$(label "$size")
    log "shape $shape, $l, each run in its own process"
    "$BENCH" make-doc "$size" "$shape" "$WORK/doc-$shape-$l.xml" "$WORK/tmpl-$shape-$l.xml"
    enveloped_case "shape/$shape/$l" "$shape-$l" "$size"
    rm -f -- "$WORK/$shape-$l-"*.xml
  done
done

# --- a large file signed by reference: the engine's digest against openssl dgst ------------------
# The file is far beyond the HTTP body cap (64 MiB by default), which bounds only what is read
# whole: a file signed by reference is digested in pieces under the default settings.
if [[ $enveloped_only -eq 0 && $shapes_only -eq 0 ]]; then
  l=$(label "$digest_bytes")
  log "$l detached file: signed by reference, verified and digested"
  file="$WORK/detached-$l.bin"
  head -c "$digest_bytes" /dev/urandom >"$file"
  expected=$(openssl dgst -sha256 -binary "$file" | base64 -w0)
  if measure "$l/engine/sign-by-reference" "$BENCH" sign-detached --pki "$PKI" "$file" \
      "$WORK/detached.xml"; then
    check "$l/detached" "$WORK/detached.xml" "$l/engine/verify-by-reference"
    grep -qF "$expected" "$WORK/detached.xml" ||
      printf '%s/digest-equal\tfailed\t-\t-\t-\t-\t-\n' "$l" >>"$RESULTS"
  fi
  for run in 1 2 3; do
    measure "$l/openssl/digest" openssl dgst -sha256 "$file" || true
    measure "$l/engine/digest" "$BENCH" digest --pki "$PKI" "$file" || true
  done
  rm -f -- "$file"
fi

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
      printf '%s/engine/sign\tskipped\t-\t-\t-\t-\t-\n' "$name" >>"$RESULTS"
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

# --- signatures holding many stored items: each count a few times the one before -------------
# A reader that walks the document once per item shows up as the square of the growth in items
# (four times the time for twice the items); the engine must stay near the growth in items.
if [[ $file_only -eq 0 && $enveloped_only -eq 0 && $shapes_only -eq 0 ]]; then
  log "stored items"
  stored="$WORK/stored"
  mkdir -p "$stored"
  "$BENCH" sign engine --pki "$PKI" "$WORK/doc-2KB.xml" "$stored/signed.xml" >/dev/null
  "$BENCH" stamped-text "$stored/signed.xml" "$stored/stamped.txt"
  openssl ts -query -data "$stored/stamped.txt" -sha1 -cert -out "$stored/stamped.tsq" 2>/dev/null
  openssl ts -reply -config "$PKI/tsa.cnf" -queryfile "$stored/stamped.tsq" -token_out \
    -out "$stored/stamped.tst" 2>/dev/null
  if [[ $quick -eq 1 ]]; then
    stored_counts=("stamps 2000 4000 8000" "values 5000 10000 20000" "archives 100 250 500")
  else
    stored_counts=("stamps 20000 40000 80000" "values 10000 20000 40000" "archives 100 250 500 1000")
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
fi

python3 "$ROOT/bench/report.py" "$RESULTS" "$WORK/micro.json" "$(nproc)" "$cpu"
