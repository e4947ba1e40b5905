#!/usr/bin/env bash
# check-runpath.sh FOLDER...
# Every ELF file under the folders carries a run-time search path (RUNPATH or RPATH) without an
# empty element: the loader reads an empty element as the current folder, so a library planted
# there would be loaded. Lists each offending file with its path; exits 1 when there is one.
# Only files that can be loaded or run are looked at (executables and shared libraries: object
# files carry no search path); the test run's own folders are passed over.
set -euo pipefail
status=0
checked=0
while IFS= read -r -d '' file; do
  magic=$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ') || continue
  [ "$magic" = '177ELF' ] || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    case ":$path:" in
      *::*)
        echo "empty element in the search path of $file: '$path'"
        status=1
        ;;
    esac
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$@" \( -name test-env -o -name test-output -o -name Testing \) -prune -o \
           -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' -o -name '*.dll' \) -size +0 -print0)
echo "check-runpath: $checked ELF files looked at"
[ "$checked" -gt 0 ] || { echo "check-runpath: no ELF file found in $*"; status=1; }
exit $status
