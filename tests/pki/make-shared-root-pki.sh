#!/usr/bin/env bash
# Makes a test PKI shaped as most users' is: a root, an issuing CA under it for the signers, and
# the time-stamp authority under the same root; each CA answers OCSP for what it issued (openssl
# ocsp, through the loopback responder's /authority/ routes) and has CRLs. Dated relative to now.
#
# Usage:
#   make-shared-root-pki.sh make   OUTDIR BASEURL   wipes OUTDIR and makes the PKI; BASEURL is the
#                                                   responder's address of OUTDIR, such as
#                                                   http://127.0.0.1:PORT/authority/NAME
#   make-shared-root-pki.sh signer OUTDIR NAME CN [noocsp]
#                                                   a signer under the issuing CA, good at its
#                                                   responder (noocsp: it names none):
#                                                   NAME.crt, NAME.der, NAME.p8.der
#   make-shared-root-pki.sh revoke OUTDIR NAME TIME  the issuing CA's responder says NAME was
#                                                   revoked (keyCompromise) at TIME (YYMMDDHHMMSSZ)
#   make-shared-root-pki.sh crls   OUTDIR           both CAs' CRLs issued again from their
#                                                   databases (thisUpdate a minute ago, nextUpdate
#                                                   in 7 days): root.crl.der, issuing.crl.der
#   make-shared-root-pki.sh authority OUTDIR FROM TO the time-stamp authority's certificate issued
#                                                   again (same key) for FROM to TO, seconds from now
#   make-shared-root-pki.sh revoke-authority OUTDIR TIME LASTUPDATE
#                                                   the root revokes the authority (keyCompromise) at
#                                                   TIME (YYMMDDHHMMSSZ); its CRL telling so, issued
#                                                   LASTUPDATE seconds from now (nextUpdate 7 days
#                                                   on), goes to root-revoked.crl.der
#   make-shared-root-pki.sh authority-crl OUTDIR STATE LASTUPDATE OUT [SCOPE]
#                                                   a CRL of the root issued LASTUPDATE seconds from
#                                                   now (nextUpdate 7 days on, the next CRL number)
#                                                   naming the authority as STATE says: absent,
#                                                   hold, keyCompromise or removeFromCRL, since two
#                                                   hours ago; SCOPE only_ca gives it an issuing
#                                                   distribution point for CA certificates only
#                                                   (default complete): OUTDIR/OUT in DER
#
# OUTDIR after make: root/ and issuing/ (each ca.crt, ca.key, ca.der, index.txt: what the
# responder answers from), tsa.crt, tsa.der, tsa.cnf (for openssl ts -reply), and the CRLs in DER:
# root.crl.der and issuing.crl.der (thisUpdate an hour ago, nextUpdate in 7 days),
# issuing-stale.crl.der (thisUpdate 3 days ago, nextUpdate a day ago).
set -Eeuo pipefail
trap 'echo "${0##*/}: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

export OPENSSL_CONF=/dev/null
unset OPENSSL_MODULES 2>/dev/null || true

usage() {
  echo "usage: $0 make OUTDIR BASEURL | signer OUTDIR NAME CN [noocsp] | revoke OUTDIR NAME TIME" \
       "| crls OUTDIR | authority OUTDIR FROM TO | revoke-authority OUTDIR TIME LASTUPDATE" \
       "| authority-crl OUTDIR STATE LASTUPDATE OUT [SCOPE]" >&2
  exit 2
}
[[ $# -ge 2 ]] || usage
COMMAND=$1
OUT=$2
NOW=$(date -u +%s)
# at OFFSET_SECONDS -> YYYYMMDDHHMMSSZ, relative to NOW
at() { date -u -d "@$((NOW + $1))" +%Y%m%d%H%M%SZ; }
DAY=86400

# ca_section NAME FOLDER: the openssl ca section of the CA whose database is OUTDIR/FOLDER.
ca_section() {
  cat <<SECTION
[ $1 ]
dir              = $OUT/$2
database         = \$dir/index.txt
new_certs_dir    = \$dir/newcerts
serial           = \$dir/serial
crlnumber        = \$dir/crlnumber
certificate      = \$dir/ca.crt
private_key      = \$dir/ca.key
default_md       = sha256
default_crl_days = 7
policy           = pol_any
preserve         = yes
email_in_dn      = no
unique_subject   = no
copy_extensions  = none
SECTION
}

write_config() {
  local base=$1
  cat >"$OUT/ca.cnf" <<EOF
[ req ]
distinguished_name = req_dn
prompt             = no
[ req_dn ]
CN = unused

$(ca_section root_ca root)

$(ca_section issuing_ca issuing)

[ pol_any ]
countryName      = optional
organizationName = optional
commonName       = supplied

[ root_ext ]
basicConstraints     = critical, CA:TRUE
keyUsage             = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ issuing_ext ]
basicConstraints       = critical, CA:TRUE, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
authorityInfoAccess    = OCSP;URI:$base/root/ocsp

[ tsa_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
extendedKeyUsage       = critical, timeStamping
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
authorityInfoAccess    = OCSP;URI:$base/root/ocsp

[ signer_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
authorityInfoAccess    = OCSP;URI:$base/issuing/ocsp

[ signer_noocsp_ext ]
basicConstraints       = critical, CA:FALSE
keyUsage               = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
EOF
}

newkey() {
  (umask 077 && openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key")
  openssl pkcs8 -topk8 -nocrypt -in "$1.key" -outform DER -out "$1.p8.der"
}

# issue KEY CA EXT SUBJECT FROM_SECONDS TO_SECONDS OUT [selfsign]
issue() {
  local key=$1 ca=$2 ext=$3 subj=$4 from=$5 to=$6 out=$7 self=${8:-}
  local db=$OUT/root
  [[ $ca == issuing_ca ]] && db=$OUT/issuing
  openssl req -new -utf8 -config "$OUT/ca.cnf" -key "$key" -subj "$subj" -out "$out.csr"
  openssl rand -hex 8 | tr a-f A-F | sed 's/^./1/' >"$db/serial"
  local args=(-batch -notext -utf8 -config "$OUT/ca.cnf" -name "$ca" -extensions "$ext"
              -startdate "$(at "$from")" -enddate "$(at "$to")" -in "$out.csr" -out "$out.crt")
  if [[ -n $self ]]; then
    args+=(-selfsign -keyfile "$key")
  fi
  openssl ca "${args[@]}" 2>"$out.log" || { cat "$out.log" >&2; exit 1; }
  openssl x509 -in "$out.crt" -outform DER -out "$out.der"
  rm -f "$out.csr" "$out.log"
}

# crl CA LASTUPDATE NEXTUPDATE OUT.der
crl() {
  openssl ca -batch -config "$OUT/ca.cnf" -name "$1" -gencrl -crl_lastupdate "$2" \
    -crl_nextupdate "$3" -out "$4.pem" 2>/dev/null
  openssl crl -in "$4.pem" -outform DER -out "$4"
  rm -f "$4.pem"
}

make_pki() {
  local base=$1
  case "$(realpath -m -- "$OUT")" in
    / | "${HOME:-/}" | /usr | /etc | /tmp | /work) echo "refusing to use $OUT as OUTDIR" >&2; exit 2 ;;
  esac
  rm -rf -- "$OUT"
  mkdir -p -- "$OUT"
  OUT="$(cd -- "$OUT" && pwd -P)"
  for db in root issuing; do
    mkdir -p "$OUT/$db/newcerts"
    : >"$OUT/$db/index.txt"
    echo "unique_subject = no" >"$OUT/$db/index.txt.attr"
    echo 01 >"$OUT/$db/crlnumber"
  done
  write_config "$base"
  newkey "$OUT/root/ca" & newkey "$OUT/issuing/ca" & newkey "$OUT/tsa" & wait
  issue "$OUT/root/ca.key" root_ca root_ext "/C=PL/O=KZ4 Wspólny/CN=KZ4 Root CA" \
    $((-365 * DAY)) $((3650 * DAY)) "$OUT/root/ca" self
  issue "$OUT/issuing/ca.key" root_ca issuing_ext "/C=PL/O=KZ4 Wspólny/CN=KZ4 Issuing CA" \
    $((-365 * DAY)) $((3650 * DAY)) "$OUT/issuing/ca"
  issue "$OUT/tsa.key" root_ca tsa_ext "/C=PL/O=KZ4 Wspólny/CN=KZ4 Time-Stamp Authority" \
    $((-30 * DAY)) $((730 * DAY)) "$OUT/tsa"
  crl root_ca "$(at -3600)" "$(at $((7 * DAY)))" "$OUT/root.crl.der"
  crl issuing_ca "$(at -3600)" "$(at $((7 * DAY)))" "$OUT/issuing.crl.der"
  crl issuing_ca "$(at $((-3 * DAY)))" "$(at $((-DAY)))" "$OUT/issuing-stale.crl.der"
  cp "$OUT/root/ca.crt" "$OUT/chain.crt"
  echo 01 >"$OUT/tsaserial"
  cat >"$OUT/tsa.cnf" <<EOF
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
digests                = sha1, sha256, sha512
accuracy               = secs:1
clock_precision_digits = 0
ordering               = yes
tsa_name               = yes
ess_cert_id_chain      = yes
ess_cert_id_alg        = sha1
EOF
  # The chains verify, and the responders' databases know what their CA issued.
  openssl verify -CAfile "$OUT/root/ca.crt" "$OUT/issuing/ca.crt" "$OUT/tsa.crt" >/dev/null
  openssl verify -purpose timestampsign -CAfile "$OUT/root/ca.crt" "$OUT/tsa.crt" >/dev/null
  [[ $(grep -c '^V' "$OUT/root/index.txt") == 3 ]]
}

make_signer() {
  local name=$1 cn=$2 ext=signer_ext
  [[ ${3:-} == noocsp ]] && ext=signer_noocsp_ext
  newkey "$OUT/$name"
  issue "$OUT/$name.key" issuing_ca "$ext" "/C=PL/O=KZ4 Wspólny/CN=$cn" \
    $((-2 * DAY)) $((730 * DAY)) "$OUT/$name"
  openssl verify -CAfile "$OUT/root/ca.crt" -untrusted "$OUT/issuing/ca.crt" "$OUT/$name.crt" >/dev/null
}

# revoke_in CA_FOLDER NAME TIME: the CA's database says NAME was revoked at TIME.
revoke_in() {
  local db=$1 name=$2 time=$3
  local serial
  serial=$(openssl x509 -in "$OUT/$name.crt" -noout -serial | cut -d= -f2)
  awk -F'\t' -v OFS='\t' -v s="$serial" -v t="$time,keyCompromise" '
    $4 == s { $1 = "R"; $3 = t } { print }
  ' "$OUT/$db/index.txt" >"$OUT/$db/index.txt.new"
  mv "$OUT/$db/index.txt.new" "$OUT/$db/index.txt"
  grep -q "^R.*	$serial	" "$OUT/$db/index.txt"
}

revoke() { revoke_in issuing "$1" "$2"; }

reissue_authority() {
  issue "$OUT/tsa.key" root_ca tsa_ext "/C=PL/O=KZ4 Wspólny/CN=KZ4 Time-Stamp Authority" \
    "$1" "$2" "$OUT/tsa"
}

revoke_authority() {
  revoke_in root tsa "$1"
  crl root_ca "$(at "$2")" "$(at $(($2 + 7 * DAY)))" "$OUT/root-revoked.crl.der"
}

# authority_crl STATE LASTUPDATE OUT [SCOPE]: see the usage above.
authority_crl() {
  local state=$1 last=$2 out=$3 scope=${4:-complete} reason=
  case $state in
    absent) ;;
    hold) reason=holdInstruction,1.2.840.10040.2.2 ;;
    keyCompromise | removeFromCRL) reason=$state ;;
    *) usage ;;
  esac
  case $scope in complete | only_ca) ;; *) usage ;; esac
  local db=$OUT/listing serial revoked
  rm -rf -- "$db"
  mkdir -p "$db"
  serial=$(openssl x509 -in "$OUT/tsa.crt" -noout -serial | cut -d= -f2)
  revoked=$(date -u -d "@$((NOW - 7200))" +%y%m%d%H%M%SZ)
  awk -F'\t' -v OFS='\t' -v s="$serial" -v r="$reason" -v t="$revoked,$reason" '
    $4 == s { if (r == "") { $1 = "V"; $3 = "" } else { $1 = "R"; $3 = t } } { print }
  ' "$OUT/root/index.txt" >"$db/index.txt"
  grep -q "	$serial	" "$db/index.txt"
  cat >"$db/ca.cnf" <<LIST
[ ca ]
default_ca = listing
[ listing ]
database    = $db/index.txt
crlnumber   = $OUT/root/crlnumber
certificate = $OUT/root/ca.crt
private_key = $OUT/root/ca.key
default_md  = sha256
[ complete ]
authorityKeyIdentifier = keyid:always
[ only_ca ]
authorityKeyIdentifier   = keyid:always
issuingDistributionPoint = critical, @idp_only_ca
[ idp_only_ca ]
onlyCA = TRUE
LIST
  openssl ca -batch -config "$db/ca.cnf" -gencrl -crlexts "$scope" -crl_lastupdate "$(at "$last")" \
    -crl_nextupdate "$(at $((last + 7 * DAY)))" -out "$db/list.pem" 2>/dev/null
  openssl crl -in "$db/list.pem" -outform DER -out "$OUT/$out"
}

case $COMMAND in
  make) [[ $# -eq 3 ]] || usage; make_pki "$3" ;;
  signer) [[ $# -eq 4 || ( $# -eq 5 && $5 == noocsp ) ]] || usage
          OUT="$(cd -- "$OUT" && pwd -P)"; make_signer "$3" "$4" "${5:-}" ;;
  revoke) [[ $# -eq 4 ]] || usage; OUT="$(cd -- "$OUT" && pwd -P)"; revoke "$3" "$4" ;;
  crls) [[ $# -eq 2 ]] || usage; OUT="$(cd -- "$OUT" && pwd -P)"
        crl root_ca "$(at -60)" "$(at $((7 * DAY)))" "$OUT/root.crl.der"
        crl issuing_ca "$(at -60)" "$(at $((7 * DAY)))" "$OUT/issuing.crl.der" ;;
  authority) [[ $# -eq 4 ]] || usage; OUT="$(cd -- "$OUT" && pwd -P)"; reissue_authority "$3" "$4" ;;
  revoke-authority) [[ $# -eq 4 ]] || usage; OUT="$(cd -- "$OUT" && pwd -P)"
                    revoke_authority "$3" "$4" ;;
  authority-crl) [[ $# -eq 5 || $# -eq 6 ]] || usage; OUT="$(cd -- "$OUT" && pwd -P)"
                 authority_crl "$3" "$4" "$5" "${6:-}" ;;
  *) usage ;;
esac
