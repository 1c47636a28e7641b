# The images road of the end-to-end run (sourced by tests/e2e/run after the first reading): the
# garden sample is dropped on the bubble; its bar chart must be described and the description
# heard, and the decorative rule under its title left out. Checked by check_images.js.
e2e_images_road() {
  local before shots
  before=$(grep -cF '"text":"log:Fin du document."' "$E2E_WORK/journal.jsonl")
  shots=$(grep -cF 'end.png"' "$E2E_WORK/journal.jsonl")
  # The reader covers the bubble while it is open: close it, as a listener does, then drop.
  "$ROOT/scripts/wine" "$ROOT/build/demo/e2e_helper.exe" close-reader || { e2e_log "no reader to close"; return 1; }
  # Just after the close the bubble may still be on its way back: a missed drop is tried again.
  local attempt
  for attempt in 1 2 3; do
    sleep 1
    e2e_drop "$ROOT/samples/bilan-jardin.pdf" && break
    e2e_log "the garden sample's drop was not taken (attempt $attempt, bubble at $("$ROOT/scripts/wine" "$ROOT/build/demo/e2e_helper.exe" bubble 5 | tr -d '\r'))"
    [ "$attempt" -eq 3 ] && return 1
  done
  second_reading_ended() {
    [ "$(grep -cF '"text":"log:Fin du document."' "$E2E_WORK/journal.jsonl")" -gt "$before" ]
  }
  e2e_wait 240 second_reading_ended || e2e_log "the garden sample was not read to its end in time"
  second_end_shot() { [ "$(grep -cF 'end.png"' "$E2E_WORK/journal.jsonl")" -gt "$shots" ]; }
  e2e_wait 20 second_end_shot || true
  e2e_logs >"$E2E_WORK/lirelle-images.log"
  curl -s -X POST "http://127.0.0.1:$SERVICE_PORT/_control/requests" >"$E2E_WORK/requests-images.json"
  node "$ROOT/tests/e2e/check_images.js" "$E2E_WORK/journal.jsonl" "$E2E_WORK/lirelle-images.log" \
    "$E2E_WORK/requests-images.json"
}
