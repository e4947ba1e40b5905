#!/bin/bash
# korvandel-certs asks for a PKCS#12 password on a terminal: the prompt appears, the terminal's
# echo is off while the password is typed (so it never shows), the echo is back afterwards, and
# a wrong password ends with its message and exit code 4. Driven on a pseudo-terminal by
# pty-drive.py; the PKCS#12 file is made here from the test PKI.
set -euo pipefail
tool=$1
pki=${KZ4_TEST_ENV:?}/pki
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KZ4_STORE_DIR=$work/stores
password='Terminal-Secret-42'

printf '%s\n' "$password" | openssl pkcs12 -export -in "$pki/signer.crt" -inkey "$pki/signer.key" \
  -certfile "$pki/chain.crt" -out "$work/signer.p12" -passout stdin

fail() { echo "FAILED: $*" >&2; exit 1; }

# Right password: imported, and the password shows nowhere in what the terminal displayed.
python3 "$here/pty-drive.py" "$password" 0 "$work/right.log" -- "$tool" import-pfx "$work/signer.p12" \
  || fail "right password on the terminal"
grep -q 'Password of .*signer.p12: ' "$work/right.log" || fail "no prompt"
grep -q 'Imported into MY with its private key: CN=Jan Kowalski' "$work/right.log" || fail "not imported"
! grep -q "$password" "$work/right.log" || fail "the password was shown"
! grep -rq "$password" "$work/stores" || fail "the password is in the store"
[ "$(stat -c %a "$work"/stores/.keys/*.p8)" = 600 ] || fail "key file mode"

# Wrong password: message and exit code 4, nothing shown of what was typed.
python3 "$here/pty-drive.py" "not-$password" 4 "$work/wrong.log" -- "$tool" import-pfx "$work/signer.p12" \
  || fail "wrong password on the terminal"
grep -q 'wrong password' "$work/wrong.log" || fail "no wrong-password message"
! grep -q "not-$password" "$work/wrong.log" || fail "the wrong password was shown"
echo "terminal password checks passed"
