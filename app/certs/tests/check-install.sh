#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR: the installation also writes the file
# manager's menu module into the system's folder and registers it, which a staged installation
# keeps inside the stage or leaves out) and checks that korvandel-certs lies in the program
# folder beside the program, is reached from bin/, finds its libraries there (not in the build
# tree) and runs.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local >/dev/null
prefix="$stage/usr/local"
fail=0
tool=$prefix/lib/korvandel/korvandel-certs
[ -x "$tool" ] || { echo "missing: lib/korvandel/korvandel-certs"; exit 1; }
if [ "$(readlink -f "$prefix/bin/korvandel-certs")" != "$(readlink -f "$tool")" ]; then
  echo "bin/korvandel-certs does not lead to the tool"
  fail=1
fi
libraries=$(env -u LD_LIBRARY_PATH ldd "$tool")
if grep -q 'not found' <<<"$libraries"; then
  echo "libraries not found: $(grep 'not found' <<<"$libraries")"
  fail=1
fi
if grep -q "$build" <<<"$libraries"; then
  echo "the installed tool loads libraries from the build tree"
  fail=1
fi
# A locale without a language of the program's: the tool speaks English, and finds its texts
# (text.dat in the program folder) through the link.
env -u LD_LIBRARY_PATH LC_ALL=C.UTF-8 LANGUAGE= "$prefix/bin/korvandel-certs" --help | grep -q '^Usage: korvandel-certs' \
  || { echo "the installed tool does not run"; fail=1; }
exit $fail
