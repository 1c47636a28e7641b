# The conversation's road in the end-to-end run (sourced by tests/e2e/run, after the reading):
# a typed question answered aloud, "mets la lecture en pause" carried out through the agent's tool
# while the reading plays, screenshots of the conversation in both themes, then a new drop and a
# question about it. check_conversation.js judges what the journal and the log kept.
# In: E2E_WORK, SAMPLE (a PDF with its text beside it as .md, dropped on the page the second time)
# and the functions of session.sh.

# One step on the page (see bridge_control.js); prints the bridge's JSON answer.
e2e_page() {
  curl -s -m 60 -X POST --data-binary "$1" "http://127.0.0.1:$(cut -d' ' -f2 "$E2E_WORK/bridge.ready")/_bridge"
}
# Waits up to SECONDS for the page expression EXPR to hold, asking twice a second.
e2e_page_until() {
  local seconds=$1 expr=$2 i
  for ((i = 0; i < seconds * 2; i++)); do
    [ "$(e2e_page "{\"eval\":\"!!($expr)\"}")" = '{"ok":true}' ] && return 0
    sleep 0.5
  done
  return 1
}

e2e_conversation() {
  e2e_page '{"eval":"showChat()"}' >/dev/null
  e2e_page '{"type":["#chatInput","De quoi parle la réunion publique ?"]}' >/dev/null
  e2e_page_until 60 'turn === 1 && talk === null' || { e2e_log "the typed question got no spoken answer"; return 1; }
  e2e_page '{"shot":"conversation-braise"}' >/dev/null
  e2e_page '{"eval":"applyTheme(\"foret\")"}' >/dev/null
  e2e_page '{"shot":"conversation-foret"}' >/dev/null
  e2e_page '{"eval":"applyTheme(\"braise\")"}' >/dev/null

  # The reading plays again, and the person asks for silence.
  e2e_page '{"eval":"play(1, 0)"}' >/dev/null
  e2e_page_until 30 'playing && !audio.paused' || { e2e_log "the reading did not start again"; return 1; }
  e2e_page '{"type":["#chatInput","mets la lecture en pause"]}' >/dev/null
  e2e_page_until 60 'turn === 2 && talk === null' || { e2e_log "the pause request got no answer"; return 1; }
  sleep 3
  e2e_page '{"eval":"({paused: !playing && audio.paused, interrupted})"}' >/dev/null

  # A new document: a conversation of its own.
  e2e_page '{"eval":"window.firstDoc = doc, true"}' >/dev/null
  e2e_page "{\"drop\":\"${SAMPLE%.pdf}.md\"}" >/dev/null
  e2e_page_until 120 'doc !== window.firstDoc && doc.sections.length > 0' || { e2e_log "the second document was not read"; return 1; }
  e2e_page '{"eval":"chat.length"}' >/dev/null
  e2e_page '{"eval":"showChat()"}' >/dev/null
  e2e_page '{"type":["#chatInput","Quel est le premier chapitre ?"]}' >/dev/null
  e2e_page_until 60 'turn === 3 && talk === null' || { e2e_log "the question on the new document got no answer"; return 1; }
}
