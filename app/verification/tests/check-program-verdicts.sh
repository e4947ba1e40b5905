#!/usr/bin/env bash
# check-program-verdicts.sh PROGRAM CERTS_TOOL SIGNER TESTS_FOLDER
# On an X server of its own (Xvfb, 1280x1024, on a display it picks itself), the built program
# verifies signatures as a user meets them, in New York's zone: a PKI shaped as users' is
# (tests/pki/make-shared-root-pki.sh: root, issuing CA, the time-stamp authority under the same
# root), delegated OCSP responders on loopback, the signers and their issuers put into the user's
# stores by `korvandel-certs import-pfx`, the CAs' CRLs by `import-crl`. The program is started on
# each file, the signature ticked and verified with the mouse, the verification time moved in its
# pickers with the keyboard; each verdict is read from the report window (copied as a user copies
# it) and the page's picture is taken.
#   - "Check certificate validity with OCSP" on, a responder answering "good" for a signer the
#     CA's CRL revoked, an expired signer and a signer under a self-made root in the "CA" store:
#     each refused as with the setting off;
#   - a signer revoked two hours after its stamp: valid at the stamp's time and an hour after it,
#     naming the later revocation; not valid three hours after it, naming both times;
#   - a signature carrying its CA against a store holding only the root;
#   - an X-L verified from its carried answers with every server stopped.
# KZ4_PROGRAM_WALK_LANGUAGES: "en" unless set ("pl en ru" for pictures in the three);
# KZ4_PROGRAM_WALK_PICTURES: the folder for the pictures and report texts (a temporary one
# otherwise). Every wait is for a state, with the tests' deadline of a minute.
set -uo pipefail
program=$1 certs=$2 signer=$3 tests=$4
. "$tests/support/wait-until.sh"
here=$(cd -- "$(dirname -- "$0")" && pwd -P)
work=$(mktemp -d)
export OPENSSL_CONF=/dev/null
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  python3 "$tests/servers/pki_responders.py" stop ocsp --env "$work/env" >/dev/null 2>&1
  [[ -n ${xserver:-} ]] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb names the display it took: no other run's server can take it between the choice and the
# start, as one that xvfb-run -a chose can be.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xserver=$!
wait_until test -s "$work/display" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
failures=0
pictures=${KZ4_PROGRAM_WALK_PICTURES:-$work/pictures}
mkdir -p "$pictures" "$work/home/runtime" "$work/out"
chmod 700 "$work/home/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/home/runtime" XDG_DATA_HOME="$work/home/data" \
  XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=xcb TZ=America/New_York SSL_CERT_FILE=/dev/null
DAY=86400

# --- The PKI, its responders and the user's stores -------------------------------------------
pki=$work/env/authorities/walk
bash "$tests/pki/make-test-pki.sh" "$work/env/pki" >/dev/null || { echo "test PKI not made"; exit 1; }
python3 "$tests/servers/pki_responders.py" start ocsp --env "$work/env" >/dev/null || { echo "no responder"; exit 1; }
port=$(cat "$work/env/servers/ocsp.port")
bash "$tests/pki/make-shared-root-pki.sh" make "$pki" "http://127.0.0.1:$port/authority/walk" || exit 1
NOW=$(date -u +%s)
at() { date -u -d "@$((NOW + $1))" +%Y%m%d%H%M%SZ; }
newkey() { (umask 077 && openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key"); }
# issue CA_SECTION EXTENSIONS SUBJECT FROM TO NAME: NAME.key's certificate from the CA's database.
issue() {
  local db=$pki/${1%_ca}
  openssl req -new -utf8 -config "$pki/ca.cnf" -key "$pki/$6.key" -subj "$3" -out "$pki/$6.csr" &&
  openssl rand -hex 8 | tr a-f A-F | sed 's/^./1/' >"$db/serial" &&
  openssl ca -batch -notext -utf8 -config "$pki/ca.cnf" -name "$1" -extensions "$2" -startdate "$(at "$4")" \
    -enddate "$(at "$5")" -in "$pki/$6.csr" -out "$pki/$6.crt" 2>"$pki/$6.log" || { cat "$pki/$6.log"; exit 1; }
}
cat >>"$pki/ca.cnf" <<EOF_CNF

[ home_ca ]
dir              = $pki/home
database         = \$dir/index.txt
new_certs_dir    = \$dir/newcerts
serial           = \$dir/serial
certificate      = \$dir/ca.crt
private_key      = \$dir/ca.key
default_md       = sha256
policy           = pol_any
preserve         = yes
unique_subject   = no
copy_extensions  = none

[ home_root_ext ]
basicConstraints     = critical, CA:TRUE
keyUsage             = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ responder_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature
extendedKeyUsage       = critical, OCSPSigning
noCheck                = ignored
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
EOF_CNF
mkdir -p "$pki/home/newcerts"
: >"$pki/home/index.txt"
echo "unique_subject = no" >"$pki/home/index.txt.attr"
wspolny="/C=PL/O=KZ4 Wspólny" home="/C=PL/O=Domowe Biuro"
keys=()
for name in responder home/ca home-responder p1-revoked p1-expired p1-home p5 good; do
  newkey "$pki/$name" &
  keys+=($!)
done
wait "${keys[@]}"
openssl req -new -utf8 -config "$pki/ca.cnf" -key "$pki/home/ca.key" -subj "$home/CN=Domowe Biuro Root CA" \
  -out "$pki/home/ca.csr" && openssl rand -hex 8 | tr a-f A-F | sed 's/^./1/' >"$pki/home/serial" &&
  openssl ca -batch -notext -utf8 -selfsign -config "$pki/ca.cnf" -name home_ca -extensions home_root_ext \
    -keyfile "$pki/home/ca.key" -startdate "$(at 0)" -enddate "$(at $((3650 * DAY)))" -in "$pki/home/ca.csr" \
    -out "$pki/home/ca.crt" 2>/dev/null || { echo "home root not made"; exit 1; }
issue issuing_ca responder_ext "$wspolny/CN=KZ4 Issuing CA OCSP" $((-DAY)) $((365 * DAY)) responder
issue home_ca responder_ext "$home/CN=Domowe Biuro OCSP" $((-DAY)) $((365 * DAY)) home-responder
# Three delegated responders: "lying" says good of whatever the issuing CA issued, "true" tells
# its database, "home" the self-made root's.
lying_index() { awk -F'\t' -v OFS='\t' '{ $1 = "V"; $3 = ""; print }' "$pki/issuing/index.txt" >"$work/lying-index.txt"; }
lying_index
responder() {  # NAME INDEX CA RSIGNER
  python3 "$here/walk_ocsp_responder.py" "$work/$1.port" "$2" "$3" "$4.crt" "$4.key" 2>"$work/$1.log" &
  pids+=($!)
  wait_until test -s "$work/$1.port" || { echo "responder $1 did not listen"; exit 1; }
  eval "$1=http://127.0.0.1:$(cat "$work/$1.port")/ocsp"
}
responder lying "$work/lying-index.txt" "$pki/issuing/ca.crt" "$pki/responder"
responder truthful "$pki/issuing/index.txt" "$pki/issuing/ca.crt" "$pki/responder"
responder homely "$pki/home/index.txt" "$pki/home/ca.crt" "$pki/home-responder"
for kind in lying:$lying truthful:$truthful homely:$homely; do
  cat >>"$pki/ca.cnf" <<EOF_CNF

[ ${kind%%:*}_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
authorityInfoAccess    = OCSP;URI:${kind#*:}
EOF_CNF
done
issue issuing_ca lying_ext "$wspolny/CN=Roman Odwołany" $((-2 * DAY)) $((730 * DAY)) p1-revoked
issue issuing_ca lying_ext "$wspolny/CN=Edyta Wygasła" $((-60 * DAY)) $((-30 * DAY)) p1-expired
issue issuing_ca truthful_ext "$wspolny/CN=Paweł Później" $((-2 * DAY)) $((730 * DAY)) p5
issue issuing_ca truthful_ext "$wspolny/CN=Joanna Dobra" $((-2 * DAY)) $((730 * DAY)) good
issue home_ca homely_ext "$home/CN=Hanna Domowa" $((-2 * DAY)) $((730 * DAY)) p1-home
lying_index
export KZ4_STORE_DIR=$work/store
"$certs" import-cert "$pki/root/ca.crt" --store ROOT >/dev/null || exit 1
for name in p1-revoked p1-expired p5 good p1-home; do
  chain=("$pki/issuing/ca.crt" "$pki/root/ca.crt")
  [[ $name == p1-home ]] && chain=("$pki/home/ca.crt")
  cat "${chain[@]}" >"$pki/$name.chain"
  openssl pkcs12 -export -inkey "$pki/$name.key" -in "$pki/$name.crt" -certfile "$pki/$name.chain" \
    -passout pass:walk -out "$pki/$name.pfx" || exit 1
  echo walk | "$certs" import-pfx "$pki/$name.pfx" >/dev/null || { echo "$name not imported"; exit 1; }
done
KZ4_STORE_DIR=$work/store-root "$certs" import-cert "$pki/root/ca.crt" --store ROOT >/dev/null || exit 1

# --- The signatures -------------------------------------------------------------------------
thumbprint() { openssl x509 -in "$pki/$1.crt" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :; }
"$signer" bes "$(thumbprint p1-revoked)" "$work/out/p1-revoked.xml" || exit 1
"$signer" bes "$(thumbprint p1-home)" "$work/out/p1-home.xml" || exit 1
# Signed while its certificate was valid, 40 days back; expired since.
faketime -f "-40d" "$signer" bes "$(thumbprint p1-expired)" "$work/out/p1-expired.xml" || exit 1
# Signed ten hours back, stamped half a minute later by the authority dating its token then.
stamp=$(($(date -u +%s) - 10 * 3600 + 30))
faketime -f "-10h" "$signer" t "$(thumbprint p5)" "http://127.0.0.1:$port/authority/walk/tsa/at/$stamp/p5" \
  "$work/out/p5.xml" || exit 1
"$signer" t "$(thumbprint good)" "http://127.0.0.1:$port/authority/walk/tsa/good" "$work/out/good-t.xml" || exit 1
"$signer" xl "$work/out/good-t.xml" "$work/out/good-xl.xml" || exit 1
xmlsec1 --sign --privkey-pem "$pki/good.key,$pki/good.crt,$pki/issuing/ca.crt" --output "$work/out/carrying.xml" \
  <(printf '%s' '<?xml version="1.0" encoding="UTF-8"?>
<Umowa><Tresc>Umowa nr 7/2026</Tresc><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo></Signature></Umowa>') \
  || exit 1
# The revocations: p1-revoked an hour ago, p5 two hours after its stamp; both CRLs into "CA".
revoked=$((stamp + 2 * 3600))
bash "$tests/pki/make-shared-root-pki.sh" revoke "$pki" p1-revoked "$(date -u -d @$((NOW - 3600)) +%y%m%d%H%M%SZ)" || exit 1
bash "$tests/pki/make-shared-root-pki.sh" revoke "$pki" p5 "$(date -u -d @$revoked +%y%m%d%H%M%SZ)" || exit 1
bash "$tests/pki/make-shared-root-pki.sh" crls "$pki" || exit 1
lying_index
"$certs" import-crl "$pki/root.crl.der" >/dev/null && "$certs" import-crl "$pki/issuing.crl.der" >/dev/null || exit 1

. "$here/program-walk-steps.sh"
