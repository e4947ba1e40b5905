#!/usr/bin/env bash
# Installs the Debian 12 packages the suite builds, runs and tests with. Idempotent: when
# everything is there it says nothing and changes nothing.
set -euo pipefail

packages=(
  # build (ccache: a machine that builds again finds its earlier compilations; lld links the
  # sanitizer tree's large objects in a fraction of ld's time)
  cmake ninja-build g++ pkg-config ccache lld
  # fuzzing (libFuzzer with clang; llvm for readable stack traces)
  clang libclang-rt-14-dev llvm
  # benchmarks (bench/run.sh: Google Benchmark, /usr/bin/time for peak memory)
  libbenchmark-dev time
  # libraries
  libssl-dev openssl libcurl4-openssl-dev libxerces-c-dev libxml-security-c-dev
  qt6-base-dev libqt6printsupport6 unixodbc-dev odbcinst libsecret-1-dev
  # ICU: the LDAP string preparation (RFC 4518) that issuer names are compared after
  libicu-dev
  # the file manager's menu module
  libnautilus-extension-dev
  # tests
  googletest libgtest-dev libgmock-dev python3 xmlsec1 libxml2-utils python3-lxml python3-cryptography
  libsqliteodbc sqlite3
  xvfb xauth poppler-utils
  # the print tests' own CUPS scheduler and its PDF printer (cupsd, lpadmin, cups-filters' pdftopdf)
  cups cups-client cups-filters
  # Qt's own buttons and dialogs in the chosen language
  qt6-translations-l10n
  # the desktop entry and the signature files' MIME types: validated in tests, and a file
  # manager's "Open with" is tried against them
  desktop-file-utils shared-mime-info
  # the program's fonts (Arial-compatible metrics, Arial Narrow included)
  fonts-liberation
  # the time-stamp password test runs a secret service in a session bus of its own
  gnome-keyring dbus-daemon libglib2.0-bin
  # the signing page tests read the loopback time-stamp authority's record of request headers
  curl
  # the verification page tests stamp signatures at a past moment under a clock set back
  faketime
  # the web-signing test: a real browser loads the extension and talks to the native host
  chromium
  # the Debian package: cpack's dependency list (dpkg-shlibdeps), and the installed programs'
  # windows looked for under Xvfb (packaging/test-package.sh)
  dpkg-dev xdotool
  # a second start on an open file: the windows' stacking order under Xvfb (xwininfo)
  x11-utils
  # the walk through the built program: its windows pictured (import) and its report copied
  # from the clipboard (xclip)
  imagemagick xclip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
