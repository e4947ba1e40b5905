#!/usr/bin/env bash
# A CUPS scheduler of the tests' own: cupsd in a private folder on a free port of 127.0.0.1, run
# as the calling user, with one PDF printer "KZ4-PDF" (the default) whose jobs go through
# cups-filters' pdftopdf into the file DIR/cups/out/job.pdf.
#
#   cups-server.sh start|stop DIR   start waits until the printer takes jobs; writes DIR/cups/port
set -euo pipefail
. "$(dirname "$0")/../../../tests/support/wait-until.sh"
action=$1
root=$2/cups

stop() {
  if [ -f "$root/pid" ]; then
    kill "$(cat "$root/pid")" 2>/dev/null || true
    rm -f "$root/pid" "$root/port"
  fi
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null || [ ! -x /usr/lib/cups/filter/pdftopdf ]; then
  echo "cups or cups-filters not installed: no scheduler started"
  exit 0
fi
stop
rm -rf "$root"
mkdir -p "$root"/{spool,cache,state,log,out,tmp}
# Filters may run as another user when the scheduler is started by root.
chmod 755 "$root"
chmod 1777 "$root/out" "$root/tmp"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$root/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Browsing No
WebInterface No
LogLevel info
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$root/cups-files.conf" <<CONF
ServerRoot $root
RequestRoot $root/spool
CacheDir $root/cache
StateDir $root/state
TempDir $root/tmp
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Printcap $root/printcap
FileDevice Yes
CONF
# A printer that takes PDF and hands it, after pdftopdf, to its file.
cat > "$root/kz4-pdf.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KZ4PDF.PPD"
*Manufacturer: "Korvandel tests"
*Product: "(KZ4 PDF)"
*ModelName: "KZ4 PDF"
*ShortNickName: "KZ4 PDF"
*NickName: "KZ4 PDF file printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
PPD
setsid cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" >"$root/log/stdout" 2>&1 </dev/null &
echo $! > "$root/pid"
server=127.0.0.1:$port
scheduler_runs() { lpstat -h "$server" -r >/dev/null 2>&1; }
if ! wait_until scheduler_runs; then
  echo "cupsd did not answer on $server; see $root/log" >&2
  stop
  exit 1
fi
lpadmin -h "$server" -p KZ4-PDF -E -v "file://$root/out/job.pdf" -P "$root/kz4-pdf.ppd" 2>/dev/null
lpadmin -h "$server" -d KZ4-PDF
echo "$port" > "$root/port"
