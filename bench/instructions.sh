#!/usr/bin/env bash
# Counts the instructions each tool spends per extra MiB of document, for an enveloped signature
# and for its verification: valgrind's callgrind counts the whole process at two document sizes
# and the difference is divided by the difference in MiB, so that starting the program, reading
# the key and the fixed work of one signature drop out. The counts are deterministic (no clock,
# no load of the machine), so one run of each suffices and a loaded machine changes nothing.
#
# Usage: bench/instructions.sh [--sizes A,B] [--cpu LIST] [--annotate N] [--keep] [--from DIR]
#   --sizes A,B   the two ledger document sizes in MiB (default 1,2)
#   --cpu LIST    cores to pin the runs to, e.g. 5,6,7: one run per core at a time (default: the
#                 last core, one run after the other)
#   --annotate N  where the engine's instructions go: the N functions of the project's own
#                 libraries (callgrind_annotate, inclusive) with the most instructions per
#                 extra MiB in the engine's sign and verify
#   --keep        keep the working folder (documents, signatures, callgrind.out.* files)
#   --from DIR    count nothing: print the table (and --annotate) of a kept working folder
#
# The tools: the engine (kz4-bench sign/verify engine: enveloped XAdES-BES), xml-security-c
# (kz4-bench sign/verify xmlsec_c: a plain enveloped XML-DSig signature) and xmlsec1 (a template
# of the same signature). Each signature is made natively first and checked by the engine and by
# xmlsec1; the verifications counted are of those signatures.
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=bench/common.sh
source "$ROOT/bench/common.sh"

sizes="1,2"
cpus="$(($(nproc) - 1))"
annotate=0
keep=0
from=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes="$2"; shift ;;
    --cpu) cpus="$2"; shift ;;
    --annotate) annotate="$2"; shift ;;
    --keep) keep=1 ;;
    --from) from="$2"; shift ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
  shift
done
IFS=, read -r small large <<<"$sizes"
if ! [[ $small =~ ^[0-9]+$ && $large =~ ^[0-9]+$ ]] || ((large <= small)); then
  echo "--sizes takes two sizes in MiB, the smaller first, e.g. 1,2" >&2
  exit 2
fi
IFS=, read -r -a cores <<<"$cpus"
if ! command -v valgrind >/dev/null; then
  echo "valgrind is needed (Debian package valgrind)" >&2
  exit 2
fi

if [[ -n $from ]]; then
  WORK="$from"
else
  bench_program "$ROOT"
  bench_work_folder kz4-instructions "$keep"
  bench_signer "$ROOT" "$WORK"

  # --- the documents and their signatures, made natively and checked ------------------------------
  for mib in "$small" "$large"; do
    "$BENCH" make-doc $((mib * 1048576)) plain "$WORK/doc-$mib.xml" "$WORK/tmpl-$mib.xml"
    "$BENCH" sign engine --pki "$PKI" "$WORK/doc-$mib.xml" "$WORK/engine-$mib.xml" >/dev/null
    "$BENCH" sign xmlsec_c --pki "$PKI" "$WORK/doc-$mib.xml" "$WORK/xmlsec_c-$mib.xml" >/dev/null
    "${xmlsec1_sign[@]}" --output "$WORK/xmlsec1-$mib.xml" "$WORK/tmpl-$mib.xml"
    for tool in engine xmlsec_c xmlsec1; do
      if ! "$BENCH" verify engine "$WORK/$tool-$mib.xml" >/dev/null ||
          ! "${xmlsec_verify[@]}" "$WORK/$tool-$mib.xml" >/dev/null 2>&1; then
        echo "the $tool signature of $mib MiB does not verify" >&2
        exit 1
      fi
    done
  done

  # --- the counted runs ---------------------------------------------------------------------------
  # run_counted CORE TOOL OP MIB: the whole process under callgrind, pinned to the core.
  run_counted() {
    local core="$1" tool="$2" op="$3" mib="$4"
    local out="$WORK/callgrind.out.$tool-$op-$mib"
    local command
    case "$tool/$op" in
      engine/sign | xmlsec_c/sign)
        command=("$BENCH" sign "$tool" --pki "$PKI" "$WORK/doc-$mib.xml" "$WORK/out-$tool-$mib.xml") ;;
      engine/verify | xmlsec_c/verify) command=("$BENCH" verify "$tool" "$WORK/$tool-$mib.xml") ;;
      xmlsec1/sign)
        command=("${xmlsec1_sign[@]}" --output "$WORK/out-xmlsec1-$mib.xml" "$WORK/tmpl-$mib.xml") ;;
      xmlsec1/verify) command=("${xmlsec_verify[@]}" "$WORK/xmlsec1-$mib.xml") ;;
    esac
    if ! taskset -c "$core" valgrind --tool=callgrind --callgrind-out-file="$out" \
        "${command[@]}" >"$WORK/log.$tool-$op-$mib" 2>&1; then
      echo "$tool $op of $mib MiB failed under callgrind: $(tail -n 3 "$WORK/log.$tool-$op-$mib")" >&2
      return 1
    fi
    echo "  $tool $op, $mib MiB: done" >&2
  }

  # The runs, costliest first, dealt to the cores in turn; each core runs its share one by one.
  runs=()
  for op in sign verify; do
    for tool in engine xmlsec_c xmlsec1; do
      runs+=("$tool $op $large" "$tool $op $small")
    done
  done
  echo "counting ${#runs[@]} runs under callgrind on core(s) ${cores[*]}" >&2
  pids=()
  for c in "${!cores[@]}"; do
    (
      for ((i = c; i < ${#runs[@]}; i += ${#cores[@]})); do
        # shellcheck disable=SC2086
        run_counted "${cores[c]}" ${runs[i]}
      done
    ) &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || exit 1
fi

# --- the table ----------------------------------------------------------------------------------
# total FILE: the instructions callgrind counted in the whole process.
total() { sed -n 's/^\(totals\|summary\): *\([0-9]*\).*/\2/p' "$1" | tail -n 1; }
{
  for op in sign verify; do
    for tool in engine xmlsec_c xmlsec1; do
      printf '%s %s %s %s\n' "$op" "$tool" \
        "$(total "$WORK/callgrind.out.$tool-$op-$small")" \
        "$(total "$WORK/callgrind.out.$tool-$op-$large")"
    done
  done
} | python3 -c '
import sys
small, large = int(sys.argv[1]), int(sys.argv[2])
rows = [line.split() for line in sys.stdin]
per = {(op, tool): (int(b) - int(a)) / (large - small) for op, tool, a, b in rows}
names = {"engine": "engine", "xmlsec_c": "xml-security-c", "xmlsec1": "xmlsec1"}
print("Instructions (callgrind, whole process): %d MiB and %d MiB ledger documents"
      % (small, large))
print("  %-24s %10s %10s %14s" % ("operation", "%d MiB" % small, "%d MiB" % large,
                                  "per extra MiB"))
for op, tool, a, b in rows:
    print("  %-24s %9.2fG %9.2fG %13.3fG" % (names[tool] + " " + op, int(a) / 1e9, int(b) / 1e9,
                                           per[(op, tool)] / 1e9))
for op in ("sign", "verify"):
    engine = per[(op, "engine")]
    print("  %s: engine / xml-security-c per extra MiB %.2fx, engine / xmlsec1 %.2fx"
          % (op, engine / per[(op, "xmlsec_c")], engine / per[(op, "xmlsec1")]))
' "$small" "$large"

# project_functions FILE: the inclusive count of each function of the project's own libraries,
# one "count<TAB>name" line each (the source file and the library left out).
project_functions() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" |
    grep -E '^ *[0-9,]+ .*\[[^]]*/lib(KZ4|kz4_)[^]]*\]$' |
    sed -E 's/^ *([0-9,]+) \( *[0-9.]+%\)  [^:]*:(.*) \[[^]]*\]$/\1\t\2/; :a; s/^([0-9]*),/\1/; ta'
}

if ((annotate > 0)); then
  for op in sign verify; do
    echo
    echo "engine $op: the $annotate functions of the project's own libraries with the most"
    echo "instructions per extra MiB, inclusive (each with what it calls), and at $large MiB"
    project_functions "$WORK/callgrind.out.engine-$op-$small" >"$WORK/functions-$op-$small"
    project_functions "$WORK/callgrind.out.engine-$op-$large" >"$WORK/functions-$op-$large"
    python3 -c '
import sys
small, large, count = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def read(path):
    table = {}
    for line in open(path, encoding="utf-8"):
        number, name = line.rstrip("\n").split("\t", 1)
        table[name] = max(table.get(name, 0), int(number))
    return table
at_small, at_large = read(sys.argv[1]), read(sys.argv[2])
rows = sorted(((at_large[n] - at_small.get(n, 0)) / (large - small), at_large[n], n)
              for n in at_large)
for per_mib, whole, name in reversed(rows[-count:]):
    print("  %8.3fG %8.2fG  %s" % (per_mib / 1e9, whole / 1e9, name[:120]))
' "$WORK/functions-$op-$small" "$WORK/functions-$op-$large" "$small" "$large" "$annotate"
  done
fi
