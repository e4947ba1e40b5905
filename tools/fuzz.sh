#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build tree of their own and runs each for a
# bounded time, seeded with the DER files of a freshly made test PKI. Exits non-zero when a
# target reports a finding (crash, sanitizer error, leak, time-out or memory limit); the input
# that caused it is kept in <build>/findings.
#   KZ4_FUZZ_SECONDS      time per DER target (default 60)
#   KZ4_FUZZ_MORE_SECONDS time per other target (default 30): they keep CI within its time
#   KZ4_FUZZ_BUILD    build tree (default build/fuzz)
# With the argument "build" it only builds, with "run" it only runs (the tree built before); with
# none it does both. tools/test.sh builds while the sanitizer tests run and fuzzes after them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${KZ4_FUZZ_SECONDS:-60}
build=${KZ4_FUZZ_BUILD:-$top/build/fuzz}
more_seconds=${KZ4_FUZZ_MORE_SECONDS:-30}
# Target, seed folder, seconds.
targets=(
  "Asn1DerFuzz der $seconds"
  "XmlObjectSetBerFuzz der $seconds"
  "OcspAnswerFuzz der $more_seconds"
  "TimeStampFuzz der $more_seconds"
  "CmsMessageFuzz der $more_seconds"
  "CertificateFieldsFuzz der $more_seconds"
  "XmlLoadersFuzz xml $more_seconds"
  "SignatureVerifyFuzz xml $more_seconds"
)

stage=${1:-all}
start=$(date +%s)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ "$stage" != run ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DKZ4_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
[ "$stage" = build ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$top/tests/pki/make-test-pki.sh" "$work/pki" >/dev/null
mkdir -p "$work/seeds/der" "$work/seeds/xml"
cp "$work"/pki/*.der "$work/seeds/der/"
cp "$top"/data/*.xsd "$work/seeds/xml/"
# A document with a DTD, namespaces and an enveloped signature template, and the signature
# xmlsec1 makes from it when xmlsec1 is there.
cat >"$work/seeds/xml/template.xml" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE d [<!ENTITY e "entity text">]>
<d xmlns:a="urn:a" a:x="1">&e;<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo></Signature></d>
XML
if command -v xmlsec1 >/dev/null; then
  xmlsec1 --sign --privkey-pem "$work/pki/signer.key,$work/pki/signer.crt" \
    --output "$work/seeds/xml/signed.xml" "$work/seeds/xml/template.xml" >/dev/null 2>&1 || true
fi

findings="$build/findings"
rm -rf "$findings"
mkdir -p "$findings"
# run_target TARGET SEEDS SECONDS: fuzzes one target into its own log; its exit status tells.
run_target() {
  local corpus="$work/corpus-$1"
  mkdir "$corpus"
  cp "$work/seeds/$2"/* "$corpus/"
  "$build/bin/$1" -max_total_time="$3" -rss_limit_mb=2048 -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$findings/$1-" "$corpus" >"$work/$1.log" 2>&1
}

# Every target is single-threaded: they run side by side, one per core, each for its own time.
pids=()
for entry in "${targets[@]}"; do
  read -r target seeds time <<<"$entry"
  echo "== $target: ${time} s"
  run_target "$target" "$seeds" "$time" &
  pids+=("$!")
done
status=0
for i in "${!targets[@]}"; do
  read -r target _ _ <<<"${targets[$i]}"
  if ! wait "${pids[$i]}"; then
    status=1
    tail -n 60 "$work/$target.log"
    echo "== $target: finding, input kept in $findings"
  else
    echo "== $target"
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/$target.log" || true
  fi
done
echo "== fuzzing took $(( $(date +%s) - start )) s"
exit $status
