#!/usr/bin/env bash
# make-screenshots.sh [BUILD_TREE]
# Makes the README's pictures of the main pages, in Polish and English, and the user guide's
# pictures, in Polish, English and Russian, from the screenshot tests: they drive each page under
# xvfb-run with the test PKI and the loopback servers, so the pictures follow the program. Builds
# what the tests need in BUILD_TREE (default build/release), runs them and copies their pictures
# into docs/screenshots and into the help's pictures (app/frame/program/help/pictures).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
cmake --build "$build" -j 3 --target SimpleSigningPageTests VerificationPageTests ExtensionPageTests \
  KorvandelReportTests KorvandelProgramLookTests CertificateChooserDialogTests TimeStampSettingsPageTests
rm -rf "$build/test-output"
(cd "$build" && ctest --output-on-failure \
  -R '^(SimpleSigningPageScreenshot|VerificationPageScreenshot|ExtensionPageScreenshot|VerificationReportScreenshot|KorvandelProgramLookScreenshots|CertificateChooserDialogScreenshot|TimeStampSettingsPageScreenshot)$')

# copy_pictures FOLDER "LANGUAGES" NAME=TEST_PICTURE...: FOLDER/NAME-LANGUAGE.png from each test
# picture TEST_PICTURE-LANGUAGE.png.
copy_pictures() {
  local folder=$1 languages=$2 language picture
  shift 2
  mkdir -p "$folder"
  for language in $languages; do
    for picture in "$@"; do
      cp "$build/test-output/${picture#*=}-$language.png" "$folder/${picture%%=*}-$language.png"
    done
  done
}

copy_pictures "$top/docs/screenshots" "pl en" \
  signing=simple-signing-kind1 verification=verification-page extension=extension-page report=ReportWindow
# The guide's pictures, named as the guide's pages name them.
copy_pictures "$top/app/frame/program/help/pictures" "pl en ru" \
  main-window=main-window-settings certificate-chooser=chooser-empty tsa-settings=tsa-settings \
  tsa-server-dialog=tsa-server-dialog crl-question=verification-crl-question signing=simple-signing-kind1 \
  verification=verification-page report=verification-report extension=extension-page
echo "pictures in $top/docs/screenshots and $top/app/frame/program/help/pictures"
