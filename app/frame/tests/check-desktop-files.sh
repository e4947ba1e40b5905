#!/usr/bin/env bash
# The desktop entry and the signature files' MIME package as the desktop reads them: the entry
# passes desktop-file-validate without errors or warnings, the package validates against the
# package file format (and a broken copy does not), update-mime-database takes it, and in a
# desktop of its own (temporary XDG folders) GIO names the right type for each signature file,
# an icon the installed theme has, and offers Korvandel for it; "gio open" starts the program
# with the file as one argument.
set -euo pipefail
. "$(dirname "$0")/../../../tests/support/wait-until.sh"
program=$1   # the source folder of the desktop entry and the MIME package
schema=$2    # the package file format (RELAX NG)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail=0
say() { echo "$*"; fail=1; }

entry="$program/korvandel.desktop"
package="$program/korvandel-mime.xml"
if ! report=$(desktop-file-validate "$entry" 2>&1); then
  say "desktop-file-validate refuses the entry: $report"
fi
if grep -Eq 'error:|warning:' <<<"$report"; then
  say "desktop-file-validate: $report"
fi
grep -qx 'Exec=korvandel %f' "$entry" || say "desktop entry: Exec does not pass the file"
grep -qx 'MimeType=application/x-xades+xml;' "$entry" || say "desktop entry: no MIME type of signature files"
xmllint --noout --relaxng "$schema" "$package" 2>/dev/null || say "MIME package does not validate"
sed 's|<glob pattern="\*.sign"/>|<glob/>|' "$package" >"$home/broken.xml"
if xmllint --noout --relaxng "$schema" "$home/broken.xml" 2>/dev/null; then
  say "a MIME package with a pattern-less glob validates: the schema checks nothing"
fi

# A desktop of its own: the entry and the package where an installed copy puts them.
mkdir -p "$home/share/applications" "$home/share/mime/packages" "$home/bin" "$home/files"
cp "$entry" "$home/share/applications/"
cp "$package" "$home/share/mime/packages/korvandel.xml"
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$home/config"
export PATH="$home/bin:$PATH"
update-mime-database "$home/share/mime" || say "update-mime-database refuses the package"
update-desktop-database "$home/share/applications"
# GIO offers an entry only when its program is on the path; this one notes its arguments.
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >"%s"\n' "$home/opened" >"$home/bin/korvandel"
chmod +x "$home/bin/korvandel"

signature='<?xml version="1.0"?>
<ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:SignedInfo/></ds:Signature>'
printf '%s' "$signature" >"$home/files/umowa z podpisem.xades"
printf '%s' "$signature" >"$home/files/faktura.sign"
printf '%s' "$signature" >"$home/files/faktura.sig"
printf -- '-----BEGIN PGP SIGNATURE-----\n\niQEzBAABCAAdFiEE\n-----END PGP SIGNATURE-----\n' >"$home/files/release.sig"
type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
for file in "umowa z podpisem.xades" faktura.sign faktura.sig; do
  type=$(type_of "$home/files/$file")
  [ "$type" = application/x-xades+xml ] || say "$file is $type, not a signature file"
done
type=$(type_of "$home/files/release.sig")
[ "$type" = application/pgp-signature ] || say "an OpenPGP .sig became $type"

# The icon GIO names for a signature file is one the installed default theme (Adwaita, with
# hicolor behind it) has as a picture: the file manager shows it, not a broken image.
icons=$(gio info -a standard::icon "$home/files/umowa z podpisem.xades" | sed -n 's/^ *standard::icon: //p')
shown=""
for name in ${icons//,/ }; do
  case "$name" in *-symbolic) continue ;; esac
  if find /usr/share/icons/Adwaita /usr/share/icons/hicolor -path '*/mimetypes/*' \
       \( -name "$name.png" -o -name "$name.svg" \) -print -quit | grep -q .; then
    shown=$name
    break
  fi
done
[ -n "$shown" ] || say "no icon of a signature file ($icons) is in the installed theme"

offer=$(gio mime application/x-xades+xml)
grep -q 'Default application for .application/x-xades+xml.: korvandel.desktop' <<<"$offer" ||
  say "GIO does not offer Korvandel: $offer"
gio open "$home/files/umowa z podpisem.xades"
wait_until test -s "$home/opened" || true
[ "$(cat "$home/opened" 2>/dev/null)" = "$home/files/umowa z podpisem.xades" ] ||
  say "gio open gave the program: $(cat "$home/opened" 2>/dev/null)"
exit $fail
