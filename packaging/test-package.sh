#!/usr/bin/env bash
# test-package.sh [BUILD_TREE]
# Builds the Debian package from a built tree (default build/release), installs it on this
# machine with apt-get (which brings in its dependencies), checks the installed suite, then
# purges it and checks that nothing of it is left behind. Needs root: it is meant for the
# throw-away machine tools/test.sh runs on. Writes the package and its file list into
# BUILD_TREE/package.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
out="$build/package"
work=$(mktemp -d)
status=0
program=/usr/lib/korvandel
registry=/etc/korvandel/registry

fail() { echo "test-package: FAIL: $*" >&2; status=1; }
check() {
  local what=$1
  shift
  if "$@"; then echo "test-package: ok: $what"; else fail "$what"; fi
}

# Every path a package or its scripts could leave behind, with the folders that change by
# themselves (logs, caches, package lists, this build) left out.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
      -o -path /var/log -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /work \
      -o -path "$top" -o -path "$work" -o -name .cache -o -name .ccache -o -name .npm \) -prune -o -print |
    sort >"$1"
}
installed_packages() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }

cleanup() {
  if dpkg-query -W -f '${Status}' korvandel 2>/dev/null | grep -q installed; then
    apt-get purge -y -qq korvandel >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package, from the install rules.
rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log" >&2
  fail "cpack made no package"
  exit 1
fi
package=$(ls "$out"/korvandel_*.deb)
dpkg-deb -c "$package" | awk '{print $6, $7, $8}' >"$out/contents.txt"
echo "test-package: $package ($(du -h "$package" | cut -f1)), depends: $(dpkg-deb -f "$package" Depends)"

# What goes in: under /usr, and the browser's host manifest; no key, certificate or password of
# the test PKI.
mkdir -p "$work/unpacked"
dpkg-deb -x "$package" "$work/unpacked"
check "the package installs under /usr and the browser's manifest folder" \
  bash -c '! find "$1" -mindepth 1 \( -path "$1/usr" -o -path "$1/usr/*" -o -path "$1/etc" -o -path "$1/etc/chromium" \
            -o -path "$1/etc/chromium/native-messaging-hosts" -o -path "$1/etc/chromium/native-messaging-hosts/*" \) \
            -prune -o -print | grep .' _ "$work/unpacked"
check "the package holds no key, certificate or PKCS#12 file" \
  bash -c '! find "$1" -type f \( -iname "*.pfx" -o -iname "*.p12" -o -iname "*.key" -o -iname "*.pem" -o -iname "*.der" \
            -o -iname "*.crt" -o -iname "*.csr" \) | grep . && ! grep -rlE -- "-----BEGIN [A-Z ]*(PRIVATE KEY|CERTIFICATE)-----" "$1"' \
  _ "$work/unpacked"
check "no program or library of the package searches the current folder for libraries" \
  bash "$top/tests/tools/check-runpath.sh" "$work/unpacked"
check "the programs find the suite's libraries beside them (\$ORIGIN)" \
  bash -c 'readelf -d "$1/usr/lib/korvandel/Korvandel" | grep -q "RUNPATH.*\[\$ORIGIN\]"' _ "$work/unpacked"
for item in bin/korvandel bin/korvandel-certs lib/korvandel/Korvandel lib/korvandel/text.dat \
    lib/korvandel/help/korvandel-pl.html lib/korvandel/help/korvandel-en.html \
    lib/korvandel/help/korvandel-ru.html lib/korvandel/help/pictures/signing-en.png lib/korvandel/korvandel-web-host lib/korvandel/extension/manifest.json \
    lib/korvandel/kz4-test lib/korvandel/KZ4Test.ini lib/korvandel/KZ4DLL/libKZ4CertObjects.so \
    lib/korvandel/KZ4DLL/libKZ4ActiveX.so lib/korvandel/Prentix.dll lib/korvandel/korvandelData/XAdES.xsd lib/korvandel/korvandelData/xmldsig-core-schema.xsd share/applications/korvandel.desktop \
    share/icons/hicolor/scalable/apps/korvandel.svg share/icons/hicolor/scalable/mimetypes/application-x-xades+xml.svg \
    share/mime/packages/korvandel.xml; do
  check "the package holds /usr/$item" test -e "$work/unpacked/usr/$item" -o -L "$work/unpacked/usr/$item"
done

# The dependencies and recommended packages go in first: what their own scripts write on a machine
# that meets them for the first time (a desktop's user services, an SSH client's folder) is none of
# ours and must not be counted as the package's.
if ! DEBIAN_FRONTEND=noninteractive apt-get satisfy -y -qq "$(dpkg-deb -f "$package" Depends)" \
    >"$out/dependencies.log" 2>&1; then
  cat "$out/dependencies.log" >&2
  fail "apt-get could not install the package's dependencies"
  exit 1
fi
for recommended in $(dpkg-deb -f "$package" Recommends | sed 's/([^)]*)//g; s/|[^,]*//g' | tr ',' ' '); do
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$recommended" >>"$out/dependencies.log" 2>&1 ||
    echo "test-package: recommended $recommended not installed (not available here)"
done

# Installed, from a clean state.
snapshot "$work/before.txt"
installed_packages >"$work/packages-before.txt"
# What changes in the home folders while apt-get installs: nothing may come from the package.
changed_homes() {
  find /root /home -xdev \( -name .cache -o -name .ccache -o -name .npm \) -prune -o -newer "$1" -print 2>/dev/null | sort
}
touch "$work/installing"
home_before=$(changed_homes "$work/installing")
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >"$out/install.log" 2>&1; then
  cat "$out/install.log" >&2
  fail "apt-get could not install the package"
  exit 1
fi
echo "test-package: installed"
home_after=$(changed_homes "$work/installing")
check "the installation wrote nothing into a home folder" test "$home_before" = "$home_after"
[ "$home_before" = "$home_after" ] || diff <(echo "$home_before") <(echo "$home_after") | sed 's/^/  /' >&2

# Every program and library finds the libraries it needs.
missing=$(dpkg -L korvandel | while read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] && head -c 4 "$file" | grep -q ELF && LD_LIBRARY_PATH= ldd "$file" | grep "not found" | sed "s|^|$file: |"
done)
check "every installed program and library finds its libraries" test -z "$missing"
[ -n "$missing" ] && echo "$missing" >&2

check "the desktop entry validates" desktop-file-validate /usr/share/applications/korvandel.desktop
extensions=$(pkg-config --variable=extensiondir libnautilus-extension-4 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/nautilus/extensions-4)
menu_module="$extensions/libkorvandel-menu.so"
check "the menu module sits in Nautilus's extensions folder ($extensions)" test -f "$menu_module"

# The registry entries postinst wrote: the program folder, the menu handler, the classes of the
# certificate objects and of the web controls.
check "the registry names the program folder" grep -rqF "$program" "$registry/HKLM"
check "the registry names the menu module" grep -rqF "$menu_module" "$registry/HKCR"
check "the registry names the certificate objects" grep -rqF "$program/libKZ4CertObjects.so" "$registry/HKCR"
check "the registry names the web controls" grep -rqF "$program/libKZ4ActiveX.so" "$registry/HKCR"

# The browser's manifest admits the installed extension and names the installed host.
manifest=/etc/chromium/native-messaging-hosts/pl.zolm.korvandel.json
check "the browser's host manifest admits the installed extension and names the host" python3 - "$manifest" "$program" <<'PY'
import hashlib, json, sys
manifest = json.load(open(sys.argv[1]))
folder = sys.argv[2]
digest = hashlib.sha256((folder + "/extension").encode()).hexdigest()[:32]
extension_id = "".join(chr(ord("a") + int(d, 16)) for d in digest)
import os
sys.exit(0 if manifest["path"] == folder + "/korvandel-web-host" and os.access(manifest["path"], os.X_OK)
         and manifest["allowed_origins"] == ["chrome-extension://%s/" % extension_id] else 1)
PY

# The shipped copies are the bytes the checker's digests were made from, and the registered
# copies the same bytes.
for library in libKZ4CertObjects.so libKZ4ActiveX.so; do
  check "$library is installed as shipped" cmp -s "$program/KZ4DLL/$library" "$build/bin/KZ4DLL/$library"
  check "$library in the program folder is the shipped copy" cmp -s "$program/$library" "$program/KZ4DLL/$library"
done

# The programs start as a new user would start them: a home of its own, nothing set.
mkdir -p "$work/home"
run_as_new_user() {
  env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 xvfb-run -a "$@"
}
check "korvandel starts under xvfb-run and stays up" \
  run_as_new_user "$top/packaging/await-window.sh" '^Korvandel$' korvandel
# The checker shows its window only after the shipped copies matched its digests.
check "the installation checker passes its start-up checks on the installed files" \
  run_as_new_user "$top/packaging/await-window.sh" '^KZ4Test$' "$program/kz4-test"

# Purged: no file of ours is left, registry entries included. Packages apt-get brought in stay
# and are no leftover of ours.
if ! DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korvandel >"$out/purge.log" 2>&1; then
  cat "$out/purge.log" >&2
  fail "apt-get could not purge the package"
fi
snapshot "$work/after.txt"
installed_packages >"$work/packages-after.txt"
comm -13 "$work/packages-before.txt" "$work/packages-after.txt" | while read -r dependency; do
  dpkg -L "$dependency"
done | sort -u >"$work/dependencies.txt"
comm -13 "$work/before.txt" "$work/after.txt" | comm -23 - "$work/dependencies.txt" >"$work/left.txt"
check "purging left no file behind" test ! -s "$work/left.txt"
[ -s "$work/left.txt" ] && sed 's/^/  left: /' "$work/left.txt" >&2
check "purging left nothing of ours in the package database" \
  bash -c '! ls /var/lib/dpkg/info/korvandel.* 2>/dev/null | grep .'

exit $status
