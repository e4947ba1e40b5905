#!/usr/bin/env bash
# Verification of large documents against the xmlsec1 command: each document shape (the ledger,
# the ledger with entity references and the shapes of `kz4-bench make-doc`) is signed by the
# engine (checked by xmlsec1), then verified by the engine (`kz4-bench verify engine`) and by
# xmlsec1 as whole processes pinned to one core, one after the other, the order alternating.
# Prints CPU seconds, the engine's against xmlsec1's, and the engine's peak memory against the
# document; with --instructions A,B callgrind's instructions per extra MiB of each verification
# between two sizes (deterministic on a busy machine).
#
# With --compare LIBDIR every shape is also signed under a held clock (faketime) by this build
# and by the libraries of another build (LIBDIR, e.g. a copy of main's build/release/bin taken
# before a change), the two signatures compared with cmp, and each build's verdict on the other's
# signature printed.
#
# With --libs LIBDIR the engine measured is that of another build's libraries (its program run
# with LD_LIBRARY_PATH=LIBDIR), for figures before a change in the same run of this script.
#
# Usage: bench/large-verify.sh [--size 10MB] [--shapes LIST] [--cpu N] [--instructions A,B]
#                              [--compare LIBDIR] [--libs LIBDIR] [--keep]
#   --shapes LIST  default plain,entities,ubl,base64-lf,base64-cr,non-ascii,charrefs
#   --instructions A,B  sizes in MiB, e.g. 1,2
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=bench/common.sh
source "$ROOT/bench/common.sh"

size="10MB"
shapes="plain,entities,ubl,base64-lf,base64-cr,non-ascii,charrefs"
cpu="$(($(nproc) - 1))"
instructions=""
compare=""
libs=""
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size) size="$2"; shift ;;
    --shapes) shapes="$2"; shift ;;
    --cpu) cpu="$2"; shift ;;
    --instructions) instructions="$2"; shift ;;
    --compare) compare="$2"; shift ;;
    --libs) libs="$2"; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
  esac
  shift
done

bench_program "$ROOT"
bench_work_folder kz4-large-verify "$keep"
bench_signer "$ROOT" "$WORK"

# The engine's verification as measured: this build's, or LIBDIR's with --libs.
engine_env=(env)
if [[ -n $libs ]]; then
  engine_env=(env LD_LIBRARY_PATH="$libs")
fi
engine_verify=("${engine_env[@]}" "$BENCH" verify engine)


# signed SHAPE BYTES: WORK/SHAPE-BYTES.signed.xml, the engine's signature, checked by xmlsec1.
signed() {
  local out="$WORK/$1-$2.signed.xml"
  if [[ ! -f $out ]]; then
    "$BENCH" make-doc "$2" "$1" "$WORK/$1-$2.xml"
    "$BENCH" sign engine --pki "$PKI" "$WORK/$1-$2.xml" "$out" >/dev/null
    "${xmlsec_verify[@]}" "$out" >/dev/null 2>&1 ||
      { echo "xmlsec1 refuses the engine's signature of $1 ($2 bytes)" >&2; exit 1; }
  fi
  echo "$out"
}

# measured NAME COMMAND...: NAME_cpu (user + system seconds) and NAME_peak (KiB), pinned.
measured() {
  local name="$1"
  shift
  /usr/bin/time -f '%U %S %M' -o "$WORK/time.txt" taskset -c "$cpu" "$@" >"$WORK/out.txt" 2>&1 ||
    { echo "failed: $*" >&2; cat "$WORK/out.txt" >&2; exit 1; }
  read -r user system peak <"$WORK/time.txt"
  printf -v "${name}_cpu" '%s' "$(awk -v u="$user" -v s="$system" 'BEGIN{printf "%.2f", u + s}')"
  printf -v "${name}_peak" '%s' "$peak"
}

bytes="$(bytes_of "$size")"
printf '%-19s %9s %9s %7s %11s %9s\n' "verify $size" engine xmlsec1 ratio "engine MiB" "peak/doc"
turn=0
for shape in ${shapes//,/ }; do
  doc="$(signed "$shape" "$bytes")"
  turn=$((turn + 1))
  if [[ $((turn % 2)) -eq 0 ]]; then
    measured e "${engine_verify[@]}" "$doc"; measured x "${xmlsec_verify[@]}" "$doc"
  else
    measured x "${xmlsec_verify[@]}" "$doc"; measured e "${engine_verify[@]}" "$doc"
  fi
  printf '%-19s %8ss %8ss %7s %11d %9s\n' "$shape" "$e_cpu" "$x_cpu" \
    "$(awk -v a="$e_cpu" -v b="$x_cpu" 'BEGIN{printf "%.2fx", (b > 0 ? a / b : 0)}')" \
    $((e_peak / 1024)) "$(awk -v k="$e_peak" -v f="$(stat -c %s "$doc")" 'BEGIN{printf "%.2fx", k * 1024 / f}')"
done

if [[ -n $compare ]]; then
  command -v faketime >/dev/null || { echo "faketime is needed for --compare" >&2; exit 2; }
  held=(faketime -f "2026-12-18 10:00:00")
  echo
  for shape in ${shapes//,/ }; do
    in="$WORK/$shape-$bytes.xml"
    "${held[@]}" "$BENCH" sign engine --pki "$PKI" "$in" "$WORK/held.xml" >/dev/null
    LD_LIBRARY_PATH="$compare" "${held[@]}" "$BENCH" sign engine --pki "$PKI" "$in" \
      "$WORK/other.xml" >/dev/null
    same="differs"
    cmp -s "$WORK/held.xml" "$WORK/other.xml" && same="the same bytes"
    other="refused"
    LD_LIBRARY_PATH="$compare" "$BENCH" verify engine "$WORK/held.xml" >/dev/null 2>&1 && other="valid"
    this="refused"
    "$BENCH" verify engine "$WORK/other.xml" >/dev/null 2>&1 && this="valid"
    echo "$shape: $same as the other build's signature; the other build finds this one $other, this build the other's $this"
    [[ $same == "the same bytes" && $other == valid && $this == valid ]] || exit 1
  done
fi

if [[ -n $instructions ]]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
  IFS=, read -r small large <<<"$instructions"
  echo
  printf '%-19s %16s %16s %8s\n' "verify per MiB" engine xmlsec1 ratio
  for shape in ${shapes//,/ }; do
    declare -A counted=()
    for mib in "$small" "$large"; do
      doc="$(signed "$shape" $((mib * 1048576)))"
      for tool in engine xmlsec1; do
        prefix=(env)
        run=("${xmlsec_verify[@]}" "$doc")
        if [[ $tool == engine ]]; then
          prefix=("${engine_env[@]}")
          run=("$BENCH" verify engine "$doc")
        fi
        "${prefix[@]}" taskset -c "$cpu" valgrind --tool=callgrind \
          --callgrind-out-file="$WORK/cg.$tool.$mib" "${run[@]}" >/dev/null 2>&1
        counted[$tool.$mib]="$(sed -n 's/^summary: //p' "$WORK/cg.$tool.$mib")"
      done
    done
    awk -v s="$shape" -v e1="${counted[engine.$small]}" -v e2="${counted[engine.$large]}" \
      -v x1="${counted[xmlsec1.$small]}" -v x2="${counted[xmlsec1.$large]}" -v d="$((large - small))" \
      'BEGIN{e=(e2-e1)/d; x=(x2-x1)/d; printf "%-19s %15.1fM %15.1fM %7.2fx\n", s, e/1e6, x/1e6, (x > 0 ? e / x : 0)}'
    unset counted
  done
fi
