#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, so nothing outside it is written: the menu
# module's folder is the system's and a staged installation registers nothing) and checks that
# the program, its libraries, text.dat, the help with every picture its pages show, the desktop
# entry with its icon and the MIME package lie where a Linux desktop finds them, that the
# installed program finds every library it needs, and that the file manager's menu module lies
# where Nautilus loads it and registers through the installed tool.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local >/dev/null
prefix="$stage/usr/local"
fail=0
for file in bin/korvandel lib/korvandel/Korvandel lib/korvandel/text.dat lib/korvandel/help/korvandel-pl.html \
            lib/korvandel/help/korvandel-en.html lib/korvandel/help/korvandel-ru.html \
            share/applications/korvandel.desktop share/mime/packages/korvandel.xml \
            share/icons/hicolor/scalable/apps/korvandel.svg; do
  if [ ! -e "$prefix/$file" ]; then
    echo "missing: $file"
    fail=1
  fi
done
for page in "$prefix"/lib/korvandel/help/*.html; do
  for picture in $(grep -o '<img [^>]*src="[^"]*"' "$page" | sed 's/.*src="//; s/"$//'); do
    [ -f "$(dirname "$page")/$picture" ] || { echo "missing: the picture $picture of help/$(basename "$page")"; fail=1; }
  done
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

extensions=$(sed -n 's/^KZ4_NAUTILUS_EXTENSION_DIR:PATH=//p' "$build/CMakeCache.txt")
module="$stage$extensions/libkorvandel-menu.so"
tool="$prefix/lib/korvandel/korvandel-regsvr"
if [ ! -f "$module" ] || [ ! -x "$tool" ]; then
  echo "menu module or registration tool missing: $module $tool"
  exit 1
fi
missing=$(env -u LD_LIBRARY_PATH ldd "$module" | grep 'not found' || true)
[ -z "$missing" ] || { echo "menu module: libraries not found: $missing"; fail=1; }
registry="$stage/registry"
KZ4_REGISTRY_DIR="$registry" "$tool" "$module" >/dev/null || { echo "the menu module did not register"; fail=1; }
grep -q "$module" "$registry/HKCR/CLSID/{7E41911F-AAAA-1110-A532-07144B9E30B5}/InprocServer32/.values" ||
  { echo "the registration does not name the module"; fail=1; }
KZ4_REGISTRY_DIR="$registry" "$tool" -u "$module" >/dev/null || { echo "the menu module did not unregister"; fail=1; }
[ -d "$registry/HKCR/*/shellex/ContextMenuHandlers" ] && [ ! -e "$registry/HKCR/*/shellex/ContextMenuHandlers/Korvandel" ] ||
  { echo "the handler key stayed after unregistration"; fail=1; }
exit $fail
