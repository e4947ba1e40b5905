#!/usr/bin/env bash
# Signing a document behind a document type declaration against the xmlsec1 command: the ledger
# whose internal subset declares two plain entities that every thousandth record names
# (`kz4-bench make-doc SIZE subset`) is signed by the engine (its routes and whole-document
# passes printed, its signature checked by xmlsec1 and verified by the engine), and xmlsec1 signs
# the template of the same ledger with the entities' values written out (xmlsec1 canonicalises no
# entity reference), as whole processes pinned to one core, the order alternating. Prints CPU
# seconds, the engine's against xmlsec1's, and the peak memory of each against the document; with
# --instructions A,B callgrind's instructions per extra MiB of each signing between two sizes.
#
# With --libs LIBDIR the engine measured is that of another build's libraries (e.g. a copy of
# main's build/release/bin taken before a change), for figures before the change in the same run.
# With --compare LIBDIR every size is also signed under a held clock (faketime) by this build and
# by LIBDIR's, the two signatures compared with cmp, and each build's verdict on the other's
# signature printed.
#
# Usage: bench/internal-subset.sh [--sizes 10MB,100MB] [--cpu N] [--instructions A,B]
#                                 [--libs LIBDIR] [--compare LIBDIR] [--keep]
#   --instructions A,B  sizes in MiB, e.g. 1,2
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=bench/common.sh
source "$ROOT/bench/common.sh"

sizes="10MB"
cpu="$(($(nproc) - 1))"
instructions=""
libs=""
compare=""
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes="$2"; shift ;;
    --cpu) cpu="$2"; shift ;;
    --instructions) instructions="$2"; shift ;;
    --libs) libs="$2"; shift ;;
    --compare) compare="$2"; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,19p' "$0" >&2; exit 2 ;;
  esac
  shift
done

bench_program "$ROOT"
bench_work_folder kz4-internal-subset "$keep"
bench_signer "$ROOT" "$WORK"

engine_env=(env)
if [[ -n $libs ]]; then
  engine_env=(env LD_LIBRARY_PATH="$libs")
fi


# made BYTES: WORK/subset-BYTES.xml and its xmlsec1 template WORK/subset-BYTES.tmpl.
made() {
  local doc="$WORK/subset-$1.xml"
  [[ -f $doc ]] || "$BENCH" make-doc "$1" subset "$doc" "$WORK/subset-$1.tmpl"
  echo "$doc"
}

# measured NAME COMMAND...: NAME_cpu (user + system seconds) and NAME_peak (KiB), pinned; the
# command's output in WORK/NAME.out.
measured() {
  local name="$1"
  shift
  /usr/bin/time -f '%U %S %M' -o "$WORK/time.txt" taskset -c "$cpu" "$@" >"$WORK/$name.out" 2>&1 ||
    { echo "failed: $*" >&2; cat "$WORK/$name.out" >&2; exit 1; }
  read -r user system peak <"$WORK/time.txt"
  printf -v "${name}_cpu" '%s' "$(awk -v u="$user" -v s="$system" 'BEGIN{printf "%.2f", u + s}')"
  printf -v "${name}_peak" '%s' "$peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2fx", (b > 0 ? a / b : 0)}'; }

printf '%-8s %9s %9s %7s %11s %9s %9s  %s\n' sign engine xmlsec1 ratio "engine MiB" "peak/doc" \
  "x1 p/doc" "engine's route"
turn=0
for size in ${sizes//,/ }; do
  bytes="$(bytes_of "$size")"
  doc="$(made "$bytes")"
  signed="$WORK/subset-$bytes.signed.xml"
  turn=$((turn + 1))
  engine_sign=("${engine_env[@]}" "$BENCH" sign engine --pki "$PKI" "$doc" "$signed")
  xmlsec_sign=("${xmlsec1_sign[@]}" --output "$WORK/xmlsec1.xml" "$WORK/subset-$bytes.tmpl")
  if [[ $((turn % 2)) -eq 0 ]]; then
    measured e "${engine_sign[@]}"; measured x "${xmlsec_sign[@]}"
  else
    measured x "${xmlsec_sign[@]}"; measured e "${engine_sign[@]}"
  fi
  "${xmlsec_verify[@]}" "$signed" >/dev/null 2>&1 ||
    { echo "xmlsec1 refuses the engine's signature ($size)" >&2; exit 1; }
  "${engine_env[@]}" "$BENCH" verify engine "$signed" >/dev/null ||
    { echo "the engine refuses its own signature ($size)" >&2; exit 1; }
  file="$(stat -c %s "$doc")"
  printf '%-8s %8ss %8ss %7s %11d %9s %9s  %s\n' "$size" "$e_cpu" "$x_cpu" "$(ratio "$e_cpu" "$x_cpu")" \
    $((e_peak / 1024)) "$(ratio $((e_peak * 1024)) "$file")" "$(ratio $((x_peak * 1024)) "$file")" \
    "$(sed -n 's/^route=//p' "$WORK/e.out")"
done

if [[ -n $compare ]]; then
  command -v faketime >/dev/null || { echo "faketime is needed for --compare" >&2; exit 2; }
  held=(faketime -f "2026-12-18 10:00:00")
  echo
  for size in ${sizes//,/ }; do
    doc="$(made "$(bytes_of "$size")")"
    "${held[@]}" "$BENCH" sign engine --pki "$PKI" "$doc" "$WORK/held.xml" >/dev/null
    LD_LIBRARY_PATH="$compare" "${held[@]}" "$BENCH" sign engine --pki "$PKI" "$doc" \
      "$WORK/other.xml" >/dev/null
    same="differs"
    cmp -s "$WORK/held.xml" "$WORK/other.xml" && same="the same bytes"
    other="refused"
    LD_LIBRARY_PATH="$compare" "$BENCH" verify engine "$WORK/held.xml" >/dev/null 2>&1 && other="valid"
    this="refused"
    "$BENCH" verify engine "$WORK/other.xml" >/dev/null 2>&1 && this="valid"
    echo "$size: $same as the other build's signature; the other build finds this one $other, this build the other's $this"
    [[ $same == "the same bytes" && $other == valid && $this == valid ]] || exit 1
  done
fi

if [[ -n $instructions ]]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
  IFS=, read -r small large <<<"$instructions"
  declare -A counted=()
  for mib in "$small" "$large"; do
    doc="$(made $((mib * 1048576)))"
    "${engine_env[@]}" taskset -c "$cpu" valgrind --tool=callgrind \
      --callgrind-out-file="$WORK/cg.engine.$mib" "$BENCH" sign engine --pki "$PKI" "$doc" \
      "$WORK/cg.signed.xml" >/dev/null 2>&1
    taskset -c "$cpu" valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.xmlsec1.$mib" \
      "${xmlsec1_sign[@]}" --output "$WORK/cg.xmlsec1.xml" "${doc%.xml}.tmpl" >/dev/null 2>&1
    for tool in engine xmlsec1; do
      counted[$tool.$mib]="$(sed -n 's/^summary: //p' "$WORK/cg.$tool.$mib")"
    done
  done
  echo
  printf '%-19s %16s %16s %8s\n' "sign per MiB" engine xmlsec1 ratio
  awk -v e1="${counted[engine.$small]}" -v e2="${counted[engine.$large]}" \
    -v x1="${counted[xmlsec1.$small]}" -v x2="${counted[xmlsec1.$large]}" -v d="$((large - small))" \
    'BEGIN{e=(e2-e1)/d; x=(x2-x1)/d; printf "%-19s %15.1fM %15.1fM %7.2fx\n", "subset", e/1e6, x/1e6, (x > 0 ? e / x : 0)}'
fi
