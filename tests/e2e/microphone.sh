# The microphone's road in the end-to-end run (sourced by tests/e2e/run, after the other roads): a
# session of its own whose browser microphone speaks a French question while the sample is read,
# then "Oui, continue." once the answer is over. The stand-in hears each recording and gives back
# the words that were spoken; microphone_check.js judges the journal and the service's requests.
# Chromium's fake microphone plays its file from the start of each capture: the page's first
# capture hears a quiet room, and once the reading is under way the capture starts over on the
# phrases, so that the question comes while the sample is read however long the start took.
# In: ROOT, E2E_WORK, E2E_ARTIFACTS, SAMPLE, SERVICE_PORT and the functions of session.sh and
# conversation.sh.

# A fake microphone's file in DIR from its parts in order: "silence SECONDS", or "say TEXT" (French
# phrases of espeak-ng), at 48 kHz mono.
microphone_file() {
  local dir=$1 k=0 part parts=()
  shift
  for part in "$@"; do
    k=$((k + 1))
    if [ "${part%% *}" = silence ]; then
      sox -n -r 48000 -c 1 -b 16 "$dir/$k.wav" trim 0 "${part#silence }"
    else
      espeak-ng -v fr -s 150 -w "$dir/$k-raw.wav" "${part#say }" &&
        sox "$dir/$k-raw.wav" -r 48000 -c 1 -b 16 "$dir/$k.wav" silence 1 0.02 1% reverse silence 1 0.02 1% reverse
    fi || return 1
    parts+=("$dir/$k.wav")
  done
  sox "${parts[@]}" "$dir/microphone.wav"
}

# The phrases from the next capture on; the capture ends as when a microphone is unplugged, and the
# page opens it again by itself.
microphone_speak() {
  mv "$E2E_WORK/phrases/microphone.wav" "$E2E_WORK/microphone.wav" &&
    [ "$(e2e_page '{"eval":"mic.stream.getAudioTracks()[0].dispatchEvent(new Event(\"ended\"))"}')" = '{"ok":true}' ]
}

microphone_road() {
  local main_work=$E2E_WORK code=0
  e2e_stop
  E2E_WORK="$main_work/microphone"
  mkdir -p "$E2E_WORK/quiet" "$E2E_WORK/phrases"
  if ! microphone_file "$E2E_WORK/quiet" "silence 1" ||
    ! microphone_file "$E2E_WORK/phrases" "silence 4" "say Quand a lieu la réunion publique ?" "silence 30" "say Oui, continue." "silence 20"; then
    e2e_log "the microphone's phrases could not be made"; E2E_WORK=$main_work; return 1
  fi
  cp "$E2E_WORK/quiet/microphone.wav" "$E2E_WORK/microphone.wav"
  E2E_MICROPHONE="$E2E_WORK/microphone.wav" e2e_start || { E2E_WORK=$main_work; return 1; }
  local transcript
  for transcript in "Quand a lieu la réunion publique ?" "Oui, continue."; do
    curl -s -X POST "http://127.0.0.1:$SERVICE_PORT/_control/queue" \
      --data-binary "{\"route\":\"audio/transcriptions\",\"replies\":[{\"status\":200,\"json\":{\"text\":\" $transcript\",\"language\":\"fr\"}}]}" >/dev/null
  done
  : >"$E2E_WORK/journal.jsonl"
  e2e_start_program
  if ! e2e_wait 90 e2e_journal_has '"text":"reader-ready"' || ! e2e_drop "$SAMPLE"; then
    e2e_log "the microphone's session did not start reading"
    code=1
  elif ! e2e_page_until 60 'playing && mic && !micBusy'; then
    e2e_log "the microphone's session never read with the microphone open"
    code=1
  elif ! microphone_speak; then
    e2e_log "the microphone's capture could not be started over"
    code=1
  elif ! e2e_page_until 90 'turn === 1 && talk === null'; then
    e2e_log "the spoken question got no spoken answer"
    code=1
  else
    e2e_page '{"eval":"showChat()"}' >/dev/null
    sleep 1
    e2e_page '{"shot":"microphone-answer"}' >/dev/null
    e2e_page '{"eval":"hideChat()"}' >/dev/null
    e2e_page_until 90 'turn === 2 && talk === null && playing && !audio.paused' || { e2e_log "the reading did not go on after \"Oui, continue.\""; code=1; }
    e2e_page '{"eval":"showChat()"}' >/dev/null
    sleep 1
    e2e_page '{"shot":"microphone-resumed"}' >/dev/null
  fi
  curl -s -X POST "http://127.0.0.1:$SERVICE_PORT/_control/requests" >"$E2E_WORK/requests.json"
  node "$ROOT/tests/e2e/microphone_check.js" "$E2E_WORK/journal.jsonl" "$E2E_WORK/requests.json" "$E2E_ARTIFACTS" || code=1
  e2e_stop
  E2E_WORK=$main_work
  return "$code"
}
