#!/usr/bin/env bash
# make-screenshots.sh [BUILD_TREE]
# Makes the README's pictures of the main pages, in Polish and English, from the screenshot tests:
# they drive each page under xvfb-run with the test PKI and the loopback servers, so the pictures
# follow the program. Builds what the tests need in BUILD_TREE (default build/release), runs them
# and copies their pictures into docs/screenshots.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
cmake --build "$build" -j 3 --target SimpleSigningPageTests VerificationPageTests ExtensionPageTests KorvandelReportTests
rm -rf "$build/test-output"
(cd "$build" && ctest --output-on-failure \
  -R '^(SimpleSigningPageScreenshot|VerificationPageScreenshot|ExtensionPageScreenshot|VerificationReportScreenshot)$')
mkdir -p "$top/docs/screenshots"
# README name = the test's picture.
pictures=(
  "signing=simple-signing-kind1"
  "verification=verification-page"
  "extension=extension-page"
  "report=ReportWindow"
)
for language in pl en; do
  for picture in "${pictures[@]}"; do
    cp "$build/test-output/${picture#*=}-$language.png" "$top/docs/screenshots/${picture%%=*}-$language.png"
  done
done
echo "pictures in $top/docs/screenshots"
