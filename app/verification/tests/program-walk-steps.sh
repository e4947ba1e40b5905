# Sourced by check-program-verdicts.sh once its PKI, stores and signatures are made: starts the
# program on each file as a user does, verifies, reads the verdict from the report window and
# checks it. Needs program, work, pictures, pids, fail, lying, truthful, homely, stamp, revoked.

# conf.xml and Verify.xml as the settings pages write them: the language, the carried list of
# qualified CAs (no download), "Check certificate validity with OCSP" on (1) or off (0), and no
# responder remembered from an earlier run.
settings() {
  local folder=$XDG_DATA_HOME/Korvandel/korvandelData
  mkdir -p "$folder"
  printf '%s' '<?xml version="1.0" encoding="UTF-8" standalone="no" ?><confList><conf cert="0"></conf>' \
    '<conf Comments="1"/><conf Histry="0"/><conf Path="0"></conf><SHA_TYPE>SHA-256</SHA_TYPE>' \
    "<LANGUAGE>$1</LANGUAGE></confList>" >"$folder/conf.xml"
  printf '%s' '<?xml version="1.0" encoding="UTF-8" standalone="no" ?><Verify><TSLList>2</TSLList>' \
    "<CrlList/><OcspList Use=\"$2\"/></Verify>" >"$folder/Verify.xml"
}
windows() { xdotool search --onlyvisible --pid "$shown" 2>/dev/null; }
has_windows() { [[ $(windows | wc -l) -ge $1 ]]; }
# A region of the main window (WxH+X+Y), as a digest of its pixels.
region() { import -window "$window" -crop "$1" +repage rgb:- 2>/dev/null | md5sum | cut -c1-32; }
# The run ended: the signature's row carries its verdict mark and the summary box under the
# pickers holds the run's lines, both unlike before the run and the same twice in a row.
summary_written() {
  local now
  now="$(region 16x16+222+208) $(region 560x60+185+530)"
  [[ ${now% *} != "${before% *}" && ${now#* } != "${before#* }" && $now == "$last" ]] && return 0
  last=$now
  return 1
}
# A question box is pictured and answered no (Escape); then whether the run ended.
settled() {
  if has_windows 2; then
    asked=$((asked + 1))
    local box
    box=$(windows | tail -1)
    import -window "$box" "$pictures/$case-question$asked-$code.png"
    xdotool key --window "$box" Escape
  fi
  summary_written
}
shown_or_ended() { has_windows 1 || ! kill -0 "$shown" 2>/dev/null; }
clipboard_filled() { [[ -n $(xclip -o -selection clipboard 2>/dev/null) ]]; }
# The pickers' sections (x within the window) moved from one local time to another.
picker_keys() {  # SHOWN TARGET (seconds)
  local from to
  read -ra from <<<"$(date -d "@$1" '+%Y %m %d %H')"
  read -ra to <<<"$(date -d "@$2" '+%Y %m %d %H')"
  local xs=(195 224 245 298) i
  for i in 0 1 2 3; do
    local step=$((10#${to[i]} - 10#${from[i]}))
    if ((step > 0)); then echo "${xs[i]}:Up:$step"; elif ((step < 0)); then echo "${xs[i]}:Down:$((-step))"; fi
  done
}
# verify CASE FILE STORE OCSP [PICKER-KEYS...]: the program started on FILE with the user's store,
# the signature ticked and verified; the report's text in $pictures/CASE-report-LANG.txt.
verify() {
  case=$1
  local file=$2 store=$3
  settings "$index" "$4"
  shift 4
  KZ4_STORE_DIR=$store "$program" "$file" >"$work/$case-$code.out" 2>&1 &
  shown=$!
  pids+=("$shown")
  wait_until shown_or_ended
  if ! has_windows 1; then
    wait "$shown"
    fail "$case $code: no window (exit status $?): $(cat "$work/$case-$code.out")"
    return
  fi
  window=$(windows | head -1)
  local move x key count n
  for move in "$@"; do
    IFS=: read -r x key count <<<"$move"
    xdotool mousemove --window "$window" "$x" 506 click 1
    for ((n = 0; n < count; n++)); do xdotool key "$key"; done
  done
  xdotool mousemove --window "$window" 208 213 click 1
  before="$(region 16x16+222+208) $(region 560x60+185+530)"
  xdotool mousemove --window "$window" 673 498 click 1
  asked=0 last=""
  wait_until settled || { fail "$case $code: no verdict"; return; }
  import -window "$window" "$pictures/$case-$code.png"
  xdotool mousemove --window "$window" 278 618 click 1
  wait_until has_windows 2 || { fail "$case $code: no report window"; return; }
  local report
  report=$(windows | tail -1)
  import -window "$report" "$pictures/$case-report-$code.png"
  xclip -selection clipboard </dev/null
  xdotool mousemove --window "$report" 400 300 click 1 key ctrl+a key ctrl+c
  wait_until clipboard_filled || { fail "$case $code: report not copied"; return; }
  xclip -o -selection clipboard >"$pictures/$case-report-$code.txt"
  kill "$shown"
  wait "$shown" 2>/dev/null
}
# expect CASE VERDICT [LINE...]: the report's verdict (its fourth line) and lines it holds, in
# English; in the other languages the verdict only.
expect() {
  local report=$pictures/$1-report-$code.txt verdict=$2
  shift 2
  [[ -s $report ]] || return
  local said
  said=$(sed -n 4p "$report")
  [[ $said == "${verdicts[$code:$verdict]}" ]] || fail "$case $code: verdict \"$said\", expected $verdict"
  [[ $code == en ]] || return
  local line
  for line in "$@"; do
    grep -qF -- "$line" "$report" || fail "$case $code: no line \"$line\""
  done
}
declare -A verdicts=(
  [en:valid]="Signature verified successfully" [en:failed]="Signature verification failed"
  [en:open]="The validity of the signature could not be settled"
  [pl:valid]="Podpis zweryfikowany pozytywnie" [pl:failed]="Weryfikacja podpisu zakończona negatywnie"
  [pl:open]="Nie można jednoznacznie ustalić ważności podpisu"
  [ru:valid]="Подпись проверена успешно" [ru:failed]="Подпись не прошла проверку"
  [ru:open]="Действительность подписи не удалось установить однозначно")
declare -A languages=([pl]=0 [en]=2 [ru]=1)
shown_time() { echo "$(date -d "@$1" '+%Y-%m-%d %H:%M:%S') UTC$(date -d "@$1" +%:z)"; }
revoked_text=$(shown_time "$revoked")
revoked_line="The certificate of the subject or of an issuer is revoked or on hold."
untrusted_line="which is not trusted (it is only in the CA store)"
out=$work/out

for code in ${KZ4_PROGRAM_WALK_LANGUAGES:-en}; do
  index=${languages[$code]}
  # A responder's "good" tells the revocation status only: each refused as with the setting off.
  verify p1-revoked-ocsp-on "$out/p1-revoked.xml" "$work/store" 1
  expect p1-revoked-ocsp-on failed "$revoked_line" "OCSP answer fetched from $lying"
  verify p1-revoked-ocsp-off "$out/p1-revoked.xml" "$work/store" 0
  expect p1-revoked-ocsp-off failed "$revoked_line"
  verify p1-expired-ocsp-on "$out/p1-expired.xml" "$work/store" 1
  expect p1-expired-ocsp-on failed "The certificate of the subject or of an issuer is not valid." \
    "OCSP answer fetched from $lying"
  verify p1-expired-ocsp-off "$out/p1-expired.xml" "$work/store" 0
  expect p1-expired-ocsp-off failed "The certificate of the subject or of an issuer is not valid."
  verify p1-home-ocsp-on "$out/p1-home.xml" "$work/store" 1
  expect p1-home-ocsp-on open "$untrusted_line" "OCSP answer fetched from $homely"
  verify p1-home-ocsp-off "$out/p1-home.xml" "$work/store" 0
  expect p1-home-ocsp-off open "$untrusted_line"
  # The time chosen decides: the pickers open at the stamp's time.
  verify p5-at-stamp "$out/p5.xml" "$work/store" 1
  expect p5-at-stamp valid "The certificate was revoked on $revoked_text, after the verification time ($(shown_time "$stamp")): it was valid at that time."
  mapfile -t keys < <(picker_keys "$stamp" $((stamp + 3600)))
  verify p5-before-revocation "$out/p5.xml" "$work/store" 1 "${keys[@]}"
  expect p5-before-revocation valid "The certificate was revoked on $revoked_text, after the verification time ($(shown_time $((stamp + 3600)))): it was valid at that time."
  mapfile -t keys < <(picker_keys "$stamp" $((stamp + 3 * 3600)))
  verify p5-after-revocation "$out/p5.xml" "$work/store" 1 "${keys[@]}"
  expect p5-after-revocation failed "The certificate was revoked on $revoked_text, before the verification time ($(shown_time $((stamp + 3 * 3600)))), according to the OCSP responder $truthful."
  # A signature carrying its CA, only the root in the user's stores.
  verify carried-ca-root-only "$out/carrying.xml" "$work/store-root" 1
  expect carried-ca-root-only valid "Certificate valid" "OCSP answer fetched from $truthful"
done

# Every server stopped: the X-L judged from what it carries.
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
python3 "$tests/servers/pki_responders.py" stop ocsp --env "$work/env" >/dev/null
for code in ${KZ4_PROGRAM_WALK_LANGUAGES:-en}; do
  index=${languages[$code]}
  for ocsp in 1 0; do
    verify "xl-servers-down-ocsp-$ocsp" "$out/good-xl.xml" "$work/store" $ocsp
    expect "xl-servers-down-ocsp-$ocsp" valid "Certificate valid" "OCSP answer carried in the signature"
  done
done
echo "$failures failed"
[[ $failures == 0 ]]
