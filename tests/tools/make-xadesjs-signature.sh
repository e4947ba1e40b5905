#!/usr/bin/env bash
# Makes an enveloped XAdES-BES signature with the xadesjs package, an independent signer:
#   make-xadesjs-signature.sh TOOL_DIR KEY.p8.der CERT.der OUT.xml
# TOOL_DIR is a folder of the build tree: the pinned packages are installed there from the npm
# registry on first use and reused afterwards. Exit 77 when the registry cannot be reached.
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 TOOL_DIR KEY.p8.der CERT.der OUT.xml" >&2
  exit 2
fi
tool_dir=$1
key=$2
cert=$3
out=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Exact versions, so that every run signs with the same code.
readonly XADESJS=2.6.8
readonly XMLDOM=0.9.12
readonly XPATH=0.0.34

mkdir -p "$tool_dir"
# Tests may run at once; one installs while the others wait.
exec 9>"$tool_dir/.lock"
flock 9

installed() {
  local name=$1 version=$2 manifest="$tool_dir/node_modules/$1/package.json"
  [[ -f $manifest ]] && node -e \
    'process.exit(require(process.argv[1]).version === process.argv[2] ? 0 : 1)' \
    "$manifest" "$version"
}

if ! installed xadesjs "$XADESJS" || ! installed @xmldom/xmldom "$XMLDOM" ||
  ! installed xpath "$XPATH"; then
  if ! npm ping >/dev/null 2>&1; then
    echo "npm cannot reach its registry ($(npm config get registry))" >&2
    exit 77
  fi
  cat >"$tool_dir/package.json" <<JSON
{
  "name": "kz4-xadesjs-signer",
  "private": true,
  "type": "module",
  "dependencies": {
    "xadesjs": "$XADESJS",
    "@xmldom/xmldom": "$XMLDOM",
    "xpath": "$XPATH"
  }
}
JSON
  (cd "$tool_dir" && npm install --no-audit --no-fund --loglevel=error >&2)
fi

# Node resolves the packages from the folder the script lies in.
cp "$here/sign-xadesjs.mjs" "$tool_dir/sign-xadesjs.mjs"
node "$tool_dir/sign-xadesjs.mjs" "$key" "$cert" "$out"
