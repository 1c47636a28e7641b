# The support report's road in the end-to-end run (sourced by tests/e2e/run, after the other roads):
# a session of its own whose browser microphone, after a silence long enough for R and the page's
# question, describes a problem in French. R is pressed in the real page while the sample is read;
# the reader closes, the program makes the archive of the logs in Downloads with the stand-in
# tar.exe and opens the mail through the stand-in Simple MAPI provider, which records it.
# report_check.js judges the journal, the service's requests, the recorded mail and the archive.
# In: ROOT, E2E_WORK, E2E_ARTIFACTS, SAMPLE, SERVICE_PORT and the functions of session.sh,
# conversation.sh and microphone.sh (microphone_file).

REPORT_DESCRIPTION="Le lecteur s'arrête au milieu du deuxième chapitre et ne reprend plus."

# The fake microphone: 20 s of silence, then the description three times, 2 s apart (less than the
# 4 s of quiet that end a description), so that a listening that begins late on a loaded machine
# still hears it; then silence.
report_microphone_file() {
  local say="say $REPORT_DESCRIPTION"
  microphone_file "$1" "silence 20" "$say" "silence 2" "$say" "silence 2" "$say" "silence 30"
}

# The prefix as a user with a classic mail program has it: the stand-in provider as the system's
# Simple MAPI client, and mailto: links handled by that program.
REPORT_MAILTO_CHOICE='HKCU\Software\Microsoft\Windows\Shell\Associations\UrlAssociations\mailto\UserChoice'
report_mail_program() {
  local dll
  dll=$(windows_path "$ROOT/build/demo/stand-ins/lirelle_test_mapi.dll")
  "$ROOT/scripts/wine" reg add 'HKLM\Software\Clients\Mail' /ve /d LirelleTestMail /f >/dev/null 2>&1 &&
    "$ROOT/scripts/wine" reg add 'HKLM\Software\Clients\Mail\LirelleTestMail' /v DLLPath /d "$dll" /f >/dev/null 2>&1 &&
    "$ROOT/scripts/wine" reg add "$REPORT_MAILTO_CHOICE" /v ProgId /d Thunderbird.Url.mailto /f >/dev/null 2>&1
}

report_road() {
  local main_work=$E2E_WORK code=0 downloads
  e2e_stop
  E2E_WORK="$main_work/report"
  mkdir -p "$E2E_WORK"
  report_microphone_file "$E2E_WORK" || { e2e_log "the report's microphone file could not be made"; E2E_WORK=$main_work; return 1; }
  E2E_APPDATA_NAME=lirelle-e2e-report E2E_FRESH=1 E2E_MICROPHONE="$E2E_WORK/microphone.wav" e2e_start ||
    { E2E_WORK=$main_work; return 1; }
  report_mail_program || { e2e_log "the stand-in mail program could not be registered"; code=1; }
  # A key file beside the settings, which must never leave the machine.
  printf 'demo-key-0000' >"$E2E_APPDATA/Lirelle/mistral.key"
  downloads="$(dirname "$E2E_APPDATA")/Downloads"
  mkdir -p "$downloads"
  rm -f "$downloads"/Lirelle-logs-*.zip
  curl -s -X POST "http://127.0.0.1:$SERVICE_PORT/_control/queue" \
    --data-binary "{\"route\":\"audio/transcriptions\",\"replies\":[{\"status\":200,\"json\":{\"text\":\" $REPORT_DESCRIPTION\",\"language\":\"fr\"}}]}" >/dev/null
  : >"$E2E_WORK/journal.jsonl"
  LIRELLE_MAPI_RECORD=$(windows_path "$E2E_WORK/mail.txt") e2e_start_program
  if ! e2e_wait 90 e2e_journal_has '"text":"reader-ready"' || ! e2e_drop "$SAMPLE"; then
    e2e_log "the report's session did not start reading"
    code=1
  elif ! e2e_wait 60 e2e_journal_has '"text":"log:Micro ouvert'; then
    e2e_log "the report's session never opened the microphone"
    code=1
  else
    e2e_page '{"press":"r"}' >/dev/null
    if e2e_page_until 60 'report && report.listening'; then
      e2e_page '{"shot":"report-listening"}' >/dev/null
    else
      e2e_log "the report never began to listen"
      code=1
    fi
    # The description, its 4 s of quiet and the last sentence; then the archive and the mail.
    e2e_wait 120 test -s "$E2E_WORK/mail.txt" || e2e_log "no mail reached the stand-in mail program"
    if "$ROOT/scripts/wine" "$ROOT/build/demo/e2e_helper.exe" reader-closed 20; then
      /usr/bin/import -window root "$E2E_ARTIFACTS/screen-report-sent.png" 2>/dev/null || true
    else
      e2e_log "the reader window did not close after the report"
      code=1
    fi
  fi
  e2e_logs >"$E2E_WORK/lirelle.log"
  curl -s -X POST "http://127.0.0.1:$SERVICE_PORT/_control/requests" >"$E2E_WORK/requests.json"
  node "$ROOT/tests/e2e/report_check.js" "$E2E_WORK/journal.jsonl" "$E2E_WORK/requests.json" "$E2E_WORK/mail.txt" \
    "$E2E_WORK/lirelle.log" "$downloads" "$E2E_ARTIFACTS" "$REPORT_DESCRIPTION" || code=1
  e2e_stop
  "$ROOT/scripts/wine" reg delete "$REPORT_MAILTO_CHOICE" /v ProgId /f >/dev/null 2>&1
  E2E_WORK=$main_work
  return "$code"
}
