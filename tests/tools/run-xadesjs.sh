#!/usr/bin/env bash
# Runs one of the xadesjs scripts of this folder (an independent XAdES signer and verifier):
#   run-xadesjs.sh TOOL_DIR SCRIPT.mjs [ARGUMENTS...]
# TOOL_DIR is a folder of the build tree: the pinned packages are installed there from the npm
# registry on first use and reused afterwards. Exit 77 when the registry cannot be reached.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 TOOL_DIR SCRIPT.mjs [ARGUMENTS...]" >&2
  exit 2
fi
tool_dir=$1
script=$(basename "$2")
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Exact versions, so that every run signs with the same code.
readonly XADESJS=2.6.8
readonly XMLDOM=0.9.12
readonly XPATH=0.0.34
# The same, as npm names them: package@version.
readonly PINS=("xadesjs@$XADESJS" "@xmldom/xmldom@$XMLDOM" "xpath@$XPATH")

mkdir -p "$tool_dir"
# Tests may run at once; one installs while the others wait.
exec 9>"$tool_dir/.lock"
flock 9

# node for the scripts, which reach no network: without the extra CA certificates a machine may
# name for node's connections (NODE_EXTRA_CA_CERTS), which every start would read first and
# which doubled its time. npm keeps them.
offline_node() { env -u NODE_EXTRA_CA_CERTS node "$@"; }

# Whether the pinned versions are installed, asked of node once for all of them.
installed() {
  offline_node -e '
    const [folder, ...pins] = process.argv.slice(1);
    for (const pin of pins) {
      const at = pin.lastIndexOf("@");
      let version;
      try {
        version = require(`${folder}/node_modules/${pin.slice(0, at)}/package.json`).version;
      } catch {
        process.exit(1);
      }
      if (version !== pin.slice(at + 1)) process.exit(1);
    }' "$tool_dir" "${PINS[@]}"
}

# A run that found the pinned versions installed writes them down; later runs read that instead
# of starting node to ask, as long as the packages are still there.
checked="$tool_dir/.installed"
found_checked() {
  [[ -f $checked && "$(<"$checked")" == "${PINS[*]}" ]] || return 1
  local name
  for name in "${PINS[@]%@*}"; do
    [[ -f $tool_dir/node_modules/$name/package.json ]] || return 1
  done
}

# tools/test.sh names no CA bundle for the checkers the tests start (SSL_CERT_FILE=/dev/null); npm,
# which may reach its registry through a proxy only the system's bundle vouches for, gets
# OpenSSL's default back.
npm_env=()
[[ ${SSL_CERT_FILE:-} == /dev/null ]] && npm_env=(env -u SSL_CERT_FILE)

if ! found_checked; then
  if ! installed; then
    # An install that fails part-way must not leave an earlier check vouching for what it changed.
    rm -f "$checked"
    if ! "${npm_env[@]}" npm ping >/dev/null 2>&1; then
      echo "npm cannot reach its registry ($("${npm_env[@]}" npm config get registry))" >&2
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
    (cd "$tool_dir" && "${npm_env[@]}" npm install --no-audit --no-fund --loglevel=error >&2)
  fi
  if installed; then
    printf '%s\n' "${PINS[*]}" >"$checked"
  fi
fi

flock -u 9

# Node resolves the packages from the folder the script lies in. The copy is renamed into
# place, so that a run beside this one never reads a half-written script.
for file in xadesjs-setup.mjs "$script"; do
  cp "$here/$file" "$tool_dir/$file.$$"
  mv -f "$tool_dir/$file.$$" "$tool_dir/$file"
done
offline_node "$tool_dir/$script" "$@"
