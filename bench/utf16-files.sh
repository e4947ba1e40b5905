#!/usr/bin/env bash
# UTF-16 documents named by their file, as a UTF-16 text must reach the engine: the ledger of
# `kz4-bench make-doc` written in UTF-16 with its byte-order mark (iconv, declaration naming
# UTF-16) is signed enveloped by the engine (`kz4-bench sign-file`, the file named by its
# "file:///" address) and by the xmlsec1 command (the same UTF-16 template), and xmlsec1's UTF-16
# signature is verified by both (`kz4-bench verify-file`, `xmlsec1 --verify`): whole processes
# pinned to one core, one after the other, the order alternating. Prints CPU seconds and peak
# memory, the engine's against xmlsec1's and the peak against the file. Each output is checked by
# the other tool. The default sizes (of the UTF-8 text) make files of 20 and 200 MB, the larger
# beyond the 64 MiB download cap that once bounded a document file.
#
# With --compare LIBDIR the engine's signature of each size is made again under a held clock
# (faketime) with the libraries of another build (LIBDIR, e.g. a copy of main's build/release/bin
# taken before a change) and compared with cmp: from the same UTF-16 file where that build reads
# it, else from the document's UTF-8 text handed over in memory (the text the file decodes to).
#
# Usage: bench/utf16-files.sh [--sizes 10MB,100MB] [--cpu N] [--compare LIBDIR] [--keep]
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

ROOT="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd -P)"
# shellcheck source=bench/common.sh
source "$ROOT/bench/common.sh"

sizes="10MB,100MB"
cpu="$(($(nproc) - 1))"
compare=""
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes="$2"; shift ;;
    --cpu) cpu="$2"; shift ;;
    --compare) compare="$2"; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
  esac
  shift
done

bench_program "$ROOT"
bench_work_folder kz4-utf16-files "$keep"
bench_signer "$ROOT" "$WORK"

# bytes_of SIZE: 10MB, 512KB or a count of bytes as a count of bytes.

# utf16 IN OUT: the UTF-8 document written in UTF-16 with its mark, its declaration naming UTF-16.
utf16() {
  sed '1s/encoding="UTF-8"/encoding="UTF-16"/' "$1" | iconv -f UTF-8 -t UTF-16 >"$2"
}

# measured NAME COMMAND...: runs the command pinned to the core; NAME_cpu and NAME_peak (KiB).
measured() {
  local name="$1"
  shift
  /usr/bin/time -f '%U %S %M' -o "$WORK/time.txt" taskset -c "$cpu" "$@" >"$WORK/out.txt" 2>&1 ||
    { echo "failed: $*" >&2; cat "$WORK/out.txt" >&2; exit 1; }
  read -r user system peak <"$WORK/time.txt"
  printf -v "${name}_cpu" '%s' "$(awk -v u="$user" -v s="$system" 'BEGIN{printf "%.2f", u + s}')"
  printf -v "${name}_peak" '%s' "$peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2fx", (b > 0 ? a / b : 0)}'; }
peak_ratio() { awk -v k="$1" -v f="$2" 'BEGIN{printf "%.2fx", k * 1024 / f}'; }

printf '%-7s %-6s %9s %9s %7s %11s %11s %8s %8s\n' size step engine xmlsec1 ratio "engine MiB" "xmlsec1 MiB" "eng/file" "x1/file"
for size in ${sizes//,/ }; do
  bytes="$(bytes_of "$size")"
  "$BENCH" make-doc "$bytes" plain "$WORK/doc-$size.xml" "$WORK/tmpl-$size.xml"
  utf16 "$WORK/doc-$size.xml" "$WORK/doc16-$size.xml"
  utf16 "$WORK/tmpl-$size.xml" "$WORK/tmpl16-$size.xml"
  file_bytes="$(stat -c %s "$WORK/doc16-$size.xml")"

  engine_sign() { measured es "$BENCH" sign-file engine --pki "$PKI" "$WORK/doc16-$size.xml" "$WORK/engine-$size.xml"; }
  xmlsec_sign() { measured xs "${xmlsec1_sign[@]}" --output "$WORK/xmlsec16-$size.xml" "$WORK/tmpl16-$size.xml"; }
  if [[ $((bytes / 1048576 % 2)) -eq 0 ]]; then engine_sign; xmlsec_sign; else xmlsec_sign; engine_sign; fi
  engine_verify() { measured ev "$BENCH" verify-file engine "$WORK/xmlsec16-$size.xml"; }
  xmlsec_verify() { measured xv "${xmlsec_verify[@]}" "$WORK/xmlsec16-$size.xml"; }
  if [[ $((bytes / 1048576 % 2)) -eq 0 ]]; then xmlsec_verify; engine_verify; else engine_verify; xmlsec_verify; fi

  # Each signature checked by the other tool.
  "${xmlsec_verify[@]}" "$WORK/engine-$size.xml" >/dev/null 2>&1 ||
    { echo "xmlsec1 refuses the engine's signature of $size" >&2; exit 1; }
  "$BENCH" verify-file engine "$WORK/engine-$size.xml" >/dev/null ||
    { echo "the engine refuses its own signature of $size" >&2; exit 1; }

  printf '%-7s %-6s %8ss %8ss %7s %11d %11d %8s %8s\n' "$size" sign "$es_cpu" "$xs_cpu" \
    "$(ratio "$es_cpu" "$xs_cpu")" $((es_peak / 1024)) $((xs_peak / 1024)) \
    "$(peak_ratio "$es_peak" "$file_bytes")" "$(peak_ratio "$xs_peak" "$file_bytes")"
  printf '%-7s %-6s %8ss %8ss %7s %11d %11d %8s %8s\n' "$size" verify "$ev_cpu" "$xv_cpu" \
    "$(ratio "$ev_cpu" "$xv_cpu")" $((ev_peak / 1024)) $((xv_peak / 1024)) \
    "$(peak_ratio "$ev_peak" "$file_bytes")" "$(peak_ratio "$xv_peak" "$file_bytes")"

  if [[ -n $compare ]]; then
    command -v faketime >/dev/null || { echo "faketime is needed for --compare" >&2; exit 2; }
    held=(faketime -f "2026-12-18 10:00:00")
    "${held[@]}" "$BENCH" sign-file engine --pki "$PKI" "$WORK/doc16-$size.xml" \
      "$WORK/held-$size.xml" >/dev/null
    how="the UTF-16 file"
    if ! LD_LIBRARY_PATH="$compare" "${held[@]}" "$BENCH" sign-file engine --pki "$PKI" \
      "$WORK/doc16-$size.xml" "$WORK/other-$size.xml" >/dev/null 2>&1; then
      how="its UTF-8 text in memory"
      LD_LIBRARY_PATH="$compare" "${held[@]}" "$BENCH" sign engine --pki "$PKI" \
        "$WORK/doc-$size.xml" "$WORK/other-$size.xml" >/dev/null
    fi
    if cmp -s "$WORK/held-$size.xml" "$WORK/other-$size.xml"; then
      echo "$size: the same bytes as the other build's signature of $how"
    else
      echo "$size: differs from the other build's signature of $how" >&2
      exit 1
    fi
  fi
done
