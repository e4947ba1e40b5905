#!/usr/bin/env bash
# Makes the test PKI used by the tests: a root, an intermediate, end-entity certificates
# (signers in every state, time-stamp authority, OCSP responder, TLS server), CRLs and PFX files.
# Everything is dated relative to the moment the script runs, so nothing here goes stale.
#
# Usage: make-test-pki.sh OUTDIR
# OUTDIR is wiped and made again on every run. See README.md beside this script for the files.
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

# Guard against wiping something that is plainly not ours.
case "$(realpath -m -- "$1")" in
  / | "${HOME:-/}" | /usr | /etc | /tmp | /work) echo "refusing to use $1 as OUTDIR" >&2; exit 2 ;;
esac

rm -rf -- "$1"
mkdir -p -- "$1"
OUT="$(cd -- "$1" && pwd -P)"
cd "$OUT"

# Keep openssl away from the user's or the system's configuration.
export OPENSSL_CONF=/dev/null
unset OPENSSL_MODULES 2>/dev/null || true

NOW=$(date -u +%s)
DAY=86400
# at OFFSET_DAYS -> YYYYMMDDHHMMSSZ, relative to NOW
at() { date -u -d "@$((NOW + $1 * DAY))" +%Y%m%d%H%M%SZ; }

ROOT_DN="/C=PL/O=KZ4 Test/CN=KZ4 Test Root CA"
INT_DN="/C=PL/O=KZ4 Test/CN=KZ4 Test Intermediate CA"
CRL_ROOT_URL="http://127.0.0.1/crl/root.crl"
CRL_INT_URL="http://127.0.0.1/crl/intermediate.crl"
OCSP_URL="http://127.0.0.1/ocsp"

# ---------------------------------------------------------------------------------------------
# CA databases and configuration. ca/ belongs to the intermediate (openssl ocsp reads its
# index.txt); ca-root/ belongs to the root.
for db in ca ca-root; do
  mkdir -p "$db/newcerts" "$db/work"
  : >"$db/index.txt"
  echo "unique_subject = no" >"$db/index.txt.attr"
  echo 01 >"$db/crlnumber"
  echo 01 >"$db/serial"
done

cat >ca.cnf <<EOF
[ req ]
distinguished_name = req_dn
prompt             = no
[ req_dn ]
CN = unused

[ root_ca ]
dir              = $OUT/ca-root
database         = \$dir/index.txt
new_certs_dir    = \$dir/newcerts
serial           = \$dir/serial
crlnumber        = \$dir/crlnumber
certificate      = $OUT/root.crt
private_key      = $OUT/root.key
default_md       = sha256
default_crl_days = 30
policy           = pol_any
preserve         = yes
email_in_dn      = no
unique_subject   = no
copy_extensions  = none
crl_extensions   = crl_ext

[ int_ca ]
dir              = $OUT/ca
database         = \$dir/index.txt
new_certs_dir    = \$dir/newcerts
serial           = \$dir/serial
crlnumber        = \$dir/crlnumber
certificate      = $OUT/intermediate.crt
private_key      = $OUT/intermediate.key
default_md       = sha256
default_crl_days = 7
policy           = pol_any
preserve         = yes
email_in_dn      = no
unique_subject   = no
copy_extensions  = none
crl_extensions   = crl_ext

[ pol_any ]
countryName      = optional
organizationName = optional
commonName       = supplied

[ crl_ext ]
authorityKeyIdentifier = keyid:always

[ root_ext ]
basicConstraints     = critical, CA:TRUE
keyUsage             = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ int_ext ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints  = URI:$CRL_ROOT_URL
authorityInfoAccess    = OCSP;URI:$OCSP_URL

# The signers declare themselves qualified certificates for electronic signatures: QC statements
# QcCompliance and QcType esign (ETSI EN 319 412-5), not critical.
[ signer_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints  = URI:$CRL_INT_URL
authorityInfoAccess    = OCSP;URI:$OCSP_URL
1.3.6.1.5.5.7.1.3      = DER:301F3008060604008E4601013013060604008E4601063009060704008E46010601

[ tsa_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints  = URI:$CRL_INT_URL
authorityInfoAccess    = OCSP;URI:$OCSP_URL

# Authorities RFC 3161 does not allow: the time-stamping purpose not critical, or beside another.
[ tsa_noncritical_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ tsa_extra_purpose_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping, codeSigning
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

# An authority under a root of its own that no test store holds.
[ tsa_untrusted_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid

[ ocsp_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature
extendedKeyUsage       = OCSPSigning
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
# id-pkix-ocsp-nocheck
1.3.6.1.5.5.7.48.1.5   = ASN1:NULL

[ tls_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, keyEncipherment
extendedKeyUsage       = serverAuth
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
subjectAltName         = DNS:localhost, IP:127.0.0.1
EOF

# ---------------------------------------------------------------------------------------------
# Keys first, all at once: RSA key generation is most of the run time.
# Each NAME gets NAME.key (PEM PKCS#8, unencrypted) and NAME.p8.der (DER PKCS#8).
KEYS=(root intermediate signer signer-revoked signer-onhold signer-expired signer-notyet
      tsa tsa-noncritical tsa-extra-purpose tsa-expired ocsp tls-server untrusted-server
      untrusted-root tsa-untrusted)
newkey() {
  openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" &&
    openssl pkcs8 -topk8 -nocrypt -in "$1.key" -outform DER -out "$1.p8.der"
}
pids=()
umask 077
for k in "${KEYS[@]}"; do
  newkey "$k" &
  pids+=($!)
done
umask 022
for p in "${pids[@]}"; do
  wait "$p"
done

# serial HIGHBIT -> 8 random bytes as hex; the first byte has its high bit set when HIGHBIT is 1
# (so the DER INTEGER needs a leading 00), otherwise it lies in 10..7F.
serial() {
  local hex first
  hex=$(openssl rand -hex 8)
  first=$((16#${hex:0:2}))
  if [[ $1 == 1 ]]; then
    first=$((first | 0x80))
  else
    first=$((0x10 + first % 0x70))
  fi
  printf '%02X%s\n' "$first" "${hex:2}" | tr a-f A-F
}

# issue NAME CA(root_ca|int_ca) EXT SUBJECT FROM_DAYS TO_DAYS HIGHBIT [selfsign]
issue() {
  local name=$1 ca=$2 ext=$3 subj=$4 from=$5 to=$6 high=$7 self=${8:-}
  local db=ca
  [[ $ca == root_ca ]] && db=ca-root
  openssl req -new -config ca.cnf -key "$name.key" -subj "$subj" -out "$db/work/$name.csr"
  serial "$high" >"$db/serial"
  local args=(-batch -notext -config ca.cnf -name "$ca" -extensions "$ext"
              -startdate "$(at "$from")" -enddate "$(at "$to")"
              -in "$db/work/$name.csr" -out "$name.crt")
  if [[ -n $self ]]; then
    args+=(-selfsign -keyfile "$name.key")
  fi
  openssl ca "${args[@]}" 2>"$db/work/$name.log" || { cat "$db/work/$name.log" >&2; exit 1; }
  openssl x509 -in "$name.crt" -outform DER -out "$name.der"
}

issue root         root_ca root_ext   "$ROOT_DN"                                 -365 3650 0 self
issue intermediate root_ca int_ext    "$INT_DN"                                  -365 3650 0
issue signer         int_ca signer_ext "/C=PL/O=KZ4 Test/CN=Jan Kowalski"          -30  730 1
issue signer-revoked int_ca signer_ext "/C=PL/O=KZ4 Test/CN=Jan Kowalski Revoked"  -30  730 1
issue signer-onhold  int_ca signer_ext "/C=PL/O=KZ4 Test/CN=Jan Kowalski On Hold"  -30  730 0
issue signer-expired int_ca signer_ext "/C=PL/O=KZ4 Test/CN=Jan Kowalski Expired"  -60  -30 0
issue signer-notyet  int_ca signer_ext "/C=PL/O=KZ4 Test/CN=Jan Kowalski Not Yet"   30   60 0
issue tsa            int_ca tsa_ext    "/C=PL/O=KZ4 Test/CN=KZ4 Test TSA"          -30  730 0
issue tsa-noncritical int_ca tsa_noncritical_ext "/C=PL/O=KZ4 Test/CN=KZ4 Test TSA Not Critical" -30 730 0
issue tsa-extra-purpose int_ca tsa_extra_purpose_ext "/C=PL/O=KZ4 Test/CN=KZ4 Test TSA Extra Purpose" -30 730 0
issue tsa-expired    int_ca tsa_ext    "/C=PL/O=KZ4 Test/CN=KZ4 Test TSA Expired"  -60  -30 0
issue ocsp           int_ca ocsp_ext   "/C=PL/O=KZ4 Test/CN=KZ4 Test OCSP Responder" -30 730 0
issue tls-server     int_ca tls_ext    "/C=PL/O=KZ4 Test/CN=localhost"             -30  730 0

# A server certificate that chains to nothing we trust.
openssl req -x509 -new -config ca.cnf -key untrusted-server.key -sha256 -days 730 \
  -set_serial "0x$(serial 0)" -subj "/C=PL/O=KZ4 Untrusted/CN=localhost" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature,keyEncipherment" \
  -addext "extendedKeyUsage=serverAuth" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -out untrusted-server.crt
openssl x509 -in untrusted-server.crt -outform DER -out untrusted-server.der

# A time-stamp authority whose chain ends in a root no store of the tests holds.
openssl req -x509 -new -config ca.cnf -key untrusted-root.key -sha256 -days 3650 \
  -set_serial "0x$(serial 0)" -subj "/C=PL/O=KZ4 Untrusted/CN=KZ4 Untrusted Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" -out untrusted-root.crt
openssl x509 -in untrusted-root.crt -outform DER -out untrusted-root.der
openssl req -new -config ca.cnf -key tsa-untrusted.key \
  -subj "/C=PL/O=KZ4 Untrusted/CN=KZ4 Untrusted TSA" -out ca/work/tsa-untrusted.csr
openssl x509 -req -in ca/work/tsa-untrusted.csr -CA untrusted-root.crt -CAkey untrusted-root.key \
  -set_serial "0x$(serial 0)" -days 730 -sha256 -extfile ca.cnf -extensions tsa_untrusted_ext \
  -out tsa-untrusted.crt 2>ca/work/tsa-untrusted.log
openssl x509 -in tsa-untrusted.crt -outform DER -out tsa-untrusted.der

cat intermediate.crt root.crt >chain.crt
cp root.crt ca-bundle.crt
cat tls-server.crt intermediate.crt >tls-server-chain.crt

# ---------------------------------------------------------------------------------------------
# Revocations, dated one day back so that "before revocation" has room on the time line.
openssl ca -batch -config ca.cnf -name int_ca -revoke signer-revoked.crt \
  -crl_reason keyCompromise 2>ca/work/revoke.log
openssl ca -batch -config ca.cnf -name int_ca -revoke signer-onhold.crt \
  -crl_hold 1.2.840.10040.2.2 2>>ca/work/revoke.log

revoked_at=$(date -u -d "@$((NOW - DAY))" +%y%m%d%H%M%SZ)
awk -F'\t' -v OFS='\t' -v t="$revoked_at" '
  $1 == "R" { n = index($3, ","); $3 = t (n ? substr($3, n) : "") } { print }
' ca/index.txt >ca/index.txt.new
mv ca/index.txt.new ca/index.txt

openssl ca -batch -config ca.cnf -name int_ca -gencrl \
  -crl_lastupdate "$(at 0)" -crl_nextupdate "$(at 7)" -out crl-intermediate.crl 2>ca/work/crl.log
openssl crl -in crl-intermediate.crl -outform DER -out crl-intermediate.crl.der
openssl ca -batch -config ca.cnf -name root_ca -gencrl \
  -crl_lastupdate "$(at 0)" -crl_nextupdate "$(at 30)" -out crl-root.crl 2>ca-root/work/crl.log
openssl crl -in crl-root.crl -outform DER -out crl-root.crl.der

# ---------------------------------------------------------------------------------------------
# PFX files. Passwords go through the environment, never the command line.
PW_PLAIN='test1234'
PW_PL='zażółć gęślą'
export KZ4_PFX_PW
pfx() { # file password [extra options...]
  local file=$1
  KZ4_PFX_PW=$2
  shift 2
  openssl pkcs12 -export "$@" -inkey signer.key -in signer.crt -certfile chain.crt \
    -name "Jan Kowalski" -passout env:KZ4_PFX_PW -out "$file"
  # Read it back: one key and the three certificates. A MAC made from a wrongly encoded
  # password would only be accepted with a warning, so any other output is a failure too.
  local msg pem
  msg=$(openssl pkcs12 "$@" -in "$file" -passin env:KZ4_PFX_PW -nodes -out "$file.check" 2>&1) ||
    { echo "reading $file back failed: $msg" >&2; exit 1; }
  msg=$(grep -v '^MAC verified OK$' <<<"$msg" || true)
  pem=$(grep -c -e '^-----BEGIN PRIVATE KEY-----$' -e '^-----BEGIN CERTIFICATE-----$' "$file.check" || true)
  rm -f "$file.check"
  if [[ -n $msg || $pem != 4 ]]; then
    echo "reading $file back: ${msg:-$pem PEM blocks instead of 4}" >&2
    exit 1
  fi
}
pfx signer.pfx "$PW_PLAIN"
pfx signer-pl.pfx "$PW_PL"
pfx signer-legacy.pfx "$PW_PLAIN" -legacy
unset KZ4_PFX_PW
chmod 600 ./*.pfx
printf 'signer.pfx=%s\nsigner-pl.pfx=%s\nsigner-legacy.pfx=%s\n' \
  "$PW_PLAIN" "$PW_PL" "$PW_PLAIN" >pfx-passwords.txt

# ---------------------------------------------------------------------------------------------
# Time-stamp authority configuration for `openssl ts -reply -config tsa.cnf`.
echo 01 >tsaserial
cat >tsa.cnf <<EOF
[ tsa ]
default_tsa = tsa_config1

[ tsa_config1 ]
dir                    = $OUT
serial                 = \$dir/tsaserial
crypto_device          = builtin
signer_cert            = \$dir/tsa.crt
certs                  = \$dir/chain.crt
signer_key             = \$dir/tsa.key
signer_digest          = sha256
default_policy         = 1.2.3.4.1
other_policies         = 1.2.3.4.5.6, 1.2.3.4.5.7
digests                = sha1, sha256, sha512
accuracy               = secs:1, millisecs:500, microsecs:100
clock_precision_digits = 0
ordering               = yes
tsa_name               = yes
ess_cert_id_chain      = yes
ess_cert_id_alg        = sha1
EOF

# The same authority settings for the untrusted authority, with a serial counter of its own.
echo 01 >tsa-untrusted-serial
sed -e 's|^serial .*|serial                 = \$dir/tsa-untrusted-serial|' \
    -e 's|^signer_cert .*|signer_cert            = \$dir/tsa-untrusted.crt|' \
    -e 's|^certs .*|certs                  = \$dir/untrusted-root.crt|' \
    -e 's|^signer_key .*|signer_key             = \$dir/tsa-untrusted.key|' tsa.cnf >tsa-untrusted.cnf

# Round trip: query, reply, verify against the root.
mkdir -p ts-check
echo "time-stamp check" >ts-check/data.txt
openssl ts -query -data ts-check/data.txt -sha256 -cert -out ts-check/query.tsq 2>ts-check/query.log
openssl ts -reply -config tsa.cnf -queryfile ts-check/query.tsq -out ts-check/reply.tsr 2>ts-check/reply.log
openssl ts -verify -queryfile ts-check/query.tsq -in ts-check/reply.tsr -CAfile root.crt \
  >ts-check/verify.log 2>&1 || { cat ts-check/verify.log >&2; exit 1; }
grep -q '^Verification: OK$' ts-check/verify.log || { cat ts-check/verify.log >&2; exit 1; }
# and a different document must not verify against the same token
echo "something else" >ts-check/other.txt
if openssl ts -verify -data ts-check/other.txt -in ts-check/reply.tsr -CAfile root.crt >/dev/null 2>&1; then
  echo "time-stamp of one document verified for another" >&2
  exit 1
fi
# The untrusted authority's token verifies against its own root only.
openssl ts -reply -config tsa-untrusted.cnf -queryfile ts-check/query.tsq -out ts-check/untrusted.tsr \
  2>ts-check/untrusted.log
openssl ts -verify -queryfile ts-check/query.tsq -in ts-check/untrusted.tsr -CAfile untrusted-root.crt \
  >ts-check/untrusted-verify.log 2>&1 || { cat ts-check/untrusted-verify.log >&2; exit 1; }
if openssl ts -verify -queryfile ts-check/query.tsq -in ts-check/untrusted.tsr -CAfile root.crt \
     >/dev/null 2>&1; then
  echo "the untrusted authority's token verified against the test root" >&2
  exit 1
fi
rm -rf ts-check

# ---------------------------------------------------------------------------------------------
# OCSP round trip, offline: the responder answers from ca/index.txt.
mkdir -p ocsp-check
openssl ocsp -no_nonce -issuer intermediate.crt -cert signer.crt -cert signer-revoked.crt \
  -cert signer-onhold.crt -reqout ocsp-check/req.der
openssl ocsp -index ca/index.txt -CA intermediate.crt -rsigner ocsp.crt -rkey ocsp.key \
  -reqin ocsp-check/req.der -respout ocsp-check/resp.der -nmin 60 >/dev/null 2>&1
openssl ocsp -respin ocsp-check/resp.der -CAfile chain.crt -issuer intermediate.crt \
  -cert signer.crt -cert signer-revoked.crt -cert signer-onhold.crt \
  >ocsp-check/status.txt 2>&1 || { cat ocsp-check/status.txt >&2; exit 1; }
check_ocsp() {
  grep -q "$1" ocsp-check/status.txt || { echo "OCSP check: expected '$1'" >&2; cat ocsp-check/status.txt >&2; exit 1; }
}
check_ocsp '^Response verify OK$'
check_ocsp '^signer\.crt: good$'
check_ocsp '^signer-revoked\.crt: revoked$'
check_ocsp '^signer-onhold\.crt: revoked$'
check_ocsp 'Reason: certificateHold'
rm -rf ocsp-check

# ---------------------------------------------------------------------------------------------
# Chains must verify the way the tests expect.
openssl verify -CAfile root.crt -untrusted intermediate.crt signer.crt tsa.crt ocsp.crt tls-server.crt \
  tsa-noncritical.crt tsa-extra-purpose.crt >/dev/null
# openssl's own time-stamp purpose check takes tsa.crt only.
openssl verify -purpose timestampsign -CAfile root.crt -untrusted intermediate.crt tsa.crt >/dev/null
for name in tsa-noncritical tsa-extra-purpose; do
  if openssl verify -purpose timestampsign -CAfile root.crt -untrusted intermediate.crt \
       "$name.crt" >/dev/null 2>&1; then
    echo "$name passed the time-stamp purpose check" >&2
    exit 1
  fi
done
if openssl verify -CAfile root.crt -untrusted intermediate.crt signer-expired.crt >/dev/null 2>&1 ||
   openssl verify -CAfile root.crt -untrusted intermediate.crt signer-notyet.crt >/dev/null 2>&1 ||
   openssl verify -CAfile root.crt -untrusted intermediate.crt tsa-expired.crt >/dev/null 2>&1 ||
   openssl verify -CAfile root.crt untrusted-server.crt >/dev/null 2>&1; then
  echo "a certificate that must not verify did" >&2
  exit 1
fi
if openssl verify -crl_check -CAfile root.crt -untrusted intermediate.crt \
     -CRLfile crl-intermediate.crl signer-revoked.crt >/dev/null 2>&1; then
  echo "revoked signer verified with the CRL" >&2
  exit 1
fi
openssl verify -crl_check -CAfile root.crt -untrusted intermediate.crt \
  -CRLfile crl-intermediate.crl signer.crt >/dev/null

# ---------------------------------------------------------------------------------------------
# name=HEX serials, as openssl prints them (upper case, no leading 00).
: >serials.txt
for name in root intermediate signer signer-revoked signer-onhold signer-expired signer-notyet \
            tsa tsa-noncritical tsa-extra-purpose tsa-expired ocsp tls-server untrusted-server \
            untrusted-root tsa-untrusted; do
  echo "$name=$(openssl x509 -in "$name.crt" -noout -serial | cut -d= -f2)" >>serials.txt
done
