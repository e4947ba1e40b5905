# Shared by bench/run.sh and bench/instructions.sh (sourced, not run): the benchmark program and
# the signer every tool signs with.

# bench_program ROOT: builds kz4-bench in a RelWithDebInfo tree ($KZ4_BENCH_BUILD, default
# ROOT/build/release, configured when missing) and sets BENCH to it.
bench_program() {
  local root="$1"
  local build="${KZ4_BENCH_BUILD:-$root/build/release}"
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    local launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
      >/dev/null
  fi
  if ! grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$build/CMakeCache.txt"; then
    echo "$build is not a RelWithDebInfo tree; set KZ4_BENCH_BUILD to one" >&2
    exit 2
  fi
  cmake --build "$build" -j3 --target kz4-bench >/dev/null
  BENCH="$build/bin/kz4-bench"
}

# bench_work_folder NAME KEEP: a fresh working folder (WORK), removed when the script ends
# unless KEEP is 1, when its place is printed instead.
bench_work_folder() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  if [[ $2 -eq 1 ]]; then
    trap 'echo "working folder kept: $WORK" >&2' EXIT
  else
    trap 'rm -rf -- "$WORK"' EXIT
  fi
}

# bench_signer ROOT WORK: the test PKI in WORK/pki (PKI), a store holding its signer with the key
# (KZ4_STORE_DIR, exported), and xmlsec_verify, the xmlsec1 command that checks a signature of
# it (the Id attributes of XAdES and XML-DSig declared), and xmlsec1_sign, the xmlsec1 command
# that fills a signature template with the same signer (followed by --output OUT TEMPLATE).
bench_signer() {
  local root="$1" work="$2"
  PKI="$work/pki"
  bash "$root/tests/pki/make-test-pki.sh" "$PKI" >/dev/null
  export KZ4_STORE_DIR="$work/stores"
  "$BENCH" make-store --pki "$PKI"
  local xades_ns="http://uri.etsi.org/01903/v1.3.2#"
  local dsig_ns="http://www.w3.org/2000/09/xmldsig#"
  xmlsec_verify=(xmlsec1 --verify --trusted-pem "$PKI/root.crt"
    --untrusted-pem "$PKI/intermediate.crt"
    --id-attr:Id "$xades_ns:SignedProperties" --id-attr:Id "$dsig_ns:Object"
    --id-attr:Id "$dsig_ns:Signature")
  xmlsec1_sign=(xmlsec1 --sign --privkey-pem "$PKI/signer.key,$PKI/signer.crt")
}

# A size such as 10MB or 512KB in bytes (a bare number stands as it is).
bytes_of() {
  case "$1" in
    *MB) echo $((${1%MB} * 1048576)) ;;
    *KB) echo $((${1%KB} * 1024)) ;;
    *) echo "$1" ;;
  esac
}
