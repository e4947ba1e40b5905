#!/usr/bin/env bash
# Batches of records signed by Id, verified as a program checking a batch does: one signature with
# N references ("references"), and N signatures each over its record ("signatures"), every
# signature verified in one process by the engine (SetSignatureFile, GetNumberOfSignatures, then
# VerifySignature(i) for each) and by libxmlsec1 (kz4-bench verify-all), and the references
# batch by the xmlsec1 command too. Prints each count's CPU per operation, the engine's against
# libxmlsec1's, and the growth from one count to the next; with --instructions, callgrind's
# instructions per added reference or signature between two counts (deterministic on a busy
# machine).
#
# Usage: bench/id-batches.sh [--counts 10,100,1000] [--cpu N] [--instructions A,B] [--keep]
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=bench/common.sh
source "$ROOT/bench/common.sh"

counts="10,100,1000"
cpu="$(($(nproc) - 1))"
instructions=""
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --counts) counts="$2"; shift ;;
    --cpu) cpu="$2"; shift ;;
    --instructions) instructions="$2"; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
  esac
  shift
done
IFS=, read -r -a sizes <<<"$counts"

bench_program "$ROOT"
bench_work_folder kz4-id-batches "$keep"
bench_signer "$ROOT" "$WORK"
xmlsec_batch=("${xmlsec_verify[@]}" --id-attr:Id Record)

# cpu_of COMMAND...: the process's user+system CPU seconds.
cpu_of() {
  /usr/bin/time -f '%U %S' -o "$WORK/time.txt" taskset -c "$cpu" "$@" >/dev/null 2>&1 || true
  awk '{printf "%.3f", $1 + $2}' "$WORK/time.txt"
}

# op_of TOOL DOC: the operation's CPU as kz4-bench verify-all prints it, checked to verify all.
op_of() {
  local out
  out="$(taskset -c "$cpu" "$BENCH" verify-all "$1" "$2")"
  grep -q '^signatures=\([0-9]*\) verified=\1$' <<<"$(tail -1 <<<"$out")" ||
    { echo "$1 does not verify every signature of $2: $out" >&2; exit 1; }
  sed -n 's/^op_cpu=\([0-9.]*\).*/\1/p' <<<"$out"
}

for kind in references signatures; do
  for n in "${sizes[@]}" ${instructions//,/ }; do
    [[ -f $WORK/$kind-$n.xml ]] && continue
    "$BENCH" batch-doc "$kind" "$n" --pki "$PKI" "$WORK/$kind-$n.xml"
    "${xmlsec_batch[@]}" "$WORK/$kind-$n.xml" >/dev/null 2>&1 ||
      { echo "xmlsec1 refuses $kind-$n.xml" >&2; exit 1; }
  done
done

printf '%-11s %6s %12s %12s %8s %10s %12s %8s\n' batch count engine libxmlsec1 ratio growth xmlsec1-cmd ratio
for kind in references signatures; do
  previous=""
  for n in "${sizes[@]}"; do
    # One after the other on the same core, the order alternating, so that a change of load
    # falls on both.
    if [[ $((n % 2)) -eq 0 ]]; then
      engine="$(op_of engine "$WORK/$kind-$n.xml")"; library="$(op_of xmlsec_lib "$WORK/$kind-$n.xml")"
    else
      library="$(op_of xmlsec_lib "$WORK/$kind-$n.xml")"; engine="$(op_of engine "$WORK/$kind-$n.xml")"
    fi
    command="-"; commandRatio="-"
    if [[ $kind == references ]]; then
      command="$(cpu_of "${xmlsec_batch[@]}" "$WORK/$kind-$n.xml")"
      commandRatio="$(awk -v e="$engine" -v c="$command" 'BEGIN{printf "%.2fx", (c > 0 ? e / c : 0)}')"
    fi
    growth="$(awk -v e="$engine" -v p="$previous" 'BEGIN{ if (p == "" || p == 0) print "-"; else printf "x%.1f", e / p}')"
    printf '%-11s %6s %11.3fs %11.3fs %7.2fx %10s %12s %8s\n' "$kind" "$n" "$engine" "$library" \
      "$(awk -v e="$engine" -v l="$library" 'BEGIN{printf "%.4f", (l > 0 ? e / l : 0)}')" "$growth" "$command" "$commandRatio"
    previous="$engine"
  done
done

if [[ -n $instructions ]]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
  IFS=, read -r small large <<<"$instructions"
  echo
  printf '%-11s %-10s %14s %14s %16s\n' batch tool "at $small" "at $large" "per added one"
  for kind in references signatures; do
    for tool in engine xmlsec_lib; do
      declare -A counted=()
      for n in "$small" "$large"; do
        taskset -c "$cpu" valgrind --tool=callgrind \
          --callgrind-out-file="$WORK/callgrind.$kind.$tool.$n" \
          "$BENCH" verify-all "$tool" "$WORK/$kind-$n.xml" >/dev/null 2>&1
        counted[$n]="$(sed -n 's/^summary: //p' "$WORK/callgrind.$kind.$tool.$n")"
      done
      awk -v k="$kind" -v t="$tool" -v a="${counted[$small]}" -v b="${counted[$large]}" \
        -v s="$small" -v l="$large" \
        'BEGIN{printf "%-11s %-10s %13.1fM %13.1fM %15.2fM\n", k, t, a/1e6, b/1e6, (b-a)/(l-s)/1e6}'
      unset counted
    done
  done
fi
