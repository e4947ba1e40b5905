#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program, its libraries,
# text.dat, the help, the desktop entry with its icon and the MIME package lie where a Linux
# desktop finds them, and that the installed program finds every library it needs.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for file in bin/korvandel lib/korvandel/Korvandel lib/korvandel/text.dat lib/korvandel/help/korvandel.html \
            share/applications/korvandel.desktop share/mime/packages/korvandel.xml \
            share/icons/hicolor/scalable/apps/korvandel.svg; do
  if [ ! -e "$prefix/$file" ]; then
    echo "missing: $file"
    fail=1
  fi
done
if [ "$(readlink -f "$prefix/bin/korvandel")" != "$(readlink -f "$prefix/lib/korvandel/Korvandel")" ]; then
  echo "bin/korvandel does not lead to the program"
  fail=1
fi
missing=$(env -u LD_LIBRARY_PATH ldd "$prefix/lib/korvandel/Korvandel" | grep 'not found' || true)
if [ -n "$missing" ]; then
  echo "libraries not found: $missing"
  fail=1
fi
if env -u LD_LIBRARY_PATH ldd "$prefix/lib/korvandel/Korvandel" | grep -q "$build"; then
  echo "the installed program loads libraries from the build tree"
  fail=1
fi
desktop="$prefix/share/applications/korvandel.desktop"
grep -qx 'Exec=korvandel %f' "$desktop" || { echo "desktop entry: no Exec=korvandel %f"; fail=1; }
grep -qx 'Icon=korvandel' "$desktop" || { echo "desktop entry: no Icon=korvandel"; fail=1; }
grep -qx 'Type=Application' "$desktop" || { echo "desktop entry: no Type=Application"; fail=1; }
cmp -s "$prefix/lib/korvandel/text.dat" "$build/bin/text.dat" || { echo "text.dat differs"; fail=1; }
exit $fail
