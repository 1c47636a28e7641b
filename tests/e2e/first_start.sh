# The first start, end to end (sourced by tests/e2e/run after e2e_start): a settings folder with
# nothing in it, so the program opens the guided set-up; a key typed and checked by the service
# stand-in's voice; every step gone through by keyboard; "onboarded" in settings.json; then a
# second start that goes straight to the bubble. Uses E2E_WORK, E2E_APPDATA, E2E_BRIDGE_PORT.
FIRST_START_KEY="sk-premier-demarrage-e2e-7Q4Z"

first_start_act() {
  local http_port
  http_port=$(cut -d' ' -f2 "$E2E_WORK/bridge.ready")
  curl -sf -X POST --data "$1" "http://127.0.0.1:$http_port/_bridge" >/dev/null
}
first_start_has() { tail -n +"$FIRST_START_FROM" "$E2E_WORK/journal.jsonl" | grep -qF -- "$1"; }
first_start_step() { e2e_wait 60 first_start_has "\"text\":\"log:Configuration guidée : étape $1 "; }

first_start_stop_program() {
  local i
  exec {E2E_HOLD_FD}>&-
  E2E_HOLD_FD=""
  for ((i = 0; i < 150; i++)); do kill -0 "$E2E_PROGRAM" 2>/dev/null || break; sleep 0.1; done
  kill "$E2E_PROGRAM" 2>/dev/null
  wait "$E2E_PROGRAM" 2>/dev/null
  E2E_PROGRAM=""
  rm -f "$E2E_WORK/hold"
}

first_start_road() {
  local kept=$E2E_APPDATA fail="" settings
  E2E_APPDATA="$(dirname "$E2E_APPDATA")/lirelle-e2e-first-start"
  rm -rf "$E2E_APPDATA"
  mkdir -p "$E2E_APPDATA"
  FIRST_START_FROM=$(($(wc -l <"$E2E_WORK/journal.jsonl") + 1))
  e2e_start_program
  if ! first_start_step 0; then
    fail="the first start did not open the guided set-up"
  else
    sleep 1   # the sheet's rise
    first_start_act '[{"shot":"first-start-welcome"},{"press":"Enter"}]'
    first_start_step 1 || fail="Enter at the welcome did not reach the key step"
  fi
  if [ -z "$fail" ]; then
    # As the clip says: Tab, type the key, Enter.
    first_start_act "[{\"press\":\"Tab\"},{\"type\":\"$FIRST_START_KEY\"},{\"shot\":\"first-start-key\"},{\"press\":\"Enter\"}]"
    first_start_step 2 || fail="the typed key was not found to work"
  fi
  if [ -z "$fail" ]; then
    first_start_act '[{"shot":"first-start-voice"},{"press":"Enter"}]'
    local k
    for k in 3 4 5 6; do
      first_start_step "$k" || { fail="step $k never came"; break; }
      [ "$k" = 5 ] && first_start_act '[{"press":"ArrowRight"},{"shot":"first-start-theme"}]'
      first_start_act '[{"press":"Enter"}]'
    done
  fi
  [ -z "$fail" ] && { e2e_wait 30 first_start_has '"text":"onboarded"' || fail="the page never posted onboarded"; }
  e2e_wait 10 grep -q '"onboarded": *true' "$E2E_APPDATA/Lirelle/settings.json" 2>/dev/null
  settings=$(cat "$E2E_APPDATA/Lirelle/settings.json" 2>/dev/null)
  first_start_stop_program

  local key_file
  key_file=$(cat "$E2E_APPDATA/Lirelle/mistral.key" 2>/dev/null)
  [ -z "$fail" ] && [ "$key_file" != "$FIRST_START_KEY" ] && fail="mistral.key holds ${#key_file} bytes, not the typed key"
  [ -z "$fail" ] && ! grep -q '"onboarded": *true' <<<"$settings" && fail="settings.json lacks onboarded: $settings"
  [ -z "$fail" ] && ! grep -q '"theme": *"foret"' <<<"$settings" && fail="settings.json lacks the chosen theme: $settings"
  # The service heard the new key: the voice that proved it came with it.
  if [ -z "$fail" ]; then
    curl -s -X POST "http://127.0.0.1:$SERVICE_PORT/_control/requests" >"$E2E_WORK/first-start-requests.json"
    grep -qF "Bearer $FIRST_START_KEY" "$E2E_WORK/first-start-requests.json" || fail="no service request carried the typed key"
  fi

  if [ -z "$fail" ]; then
    FIRST_START_FROM=$(($(wc -l <"$E2E_WORK/journal.jsonl") + 1))
    e2e_start_program
    if ! e2e_wait 90 first_start_has '"text":"reader-ready"'; then
      fail="the second start's page never said reader-ready"
    else
      sleep 3
      first_start_has 'reader.onboarding(' && fail="the second start opened the set-up again"
      first_start_has '"text":"log:Configuration guidée' && fail="the second start's page ran the set-up"
    fi
    first_start_stop_program
  fi
  E2E_APPDATA=$kept
  if [ -n "$fail" ]; then
    e2e_log "first start: FAILED: $fail"
    return 1
  fi
  e2e_log "first start: passed: set-up opened, key typed and heard by the service, every step, onboarded saved, second start straight to the bubble"
}
