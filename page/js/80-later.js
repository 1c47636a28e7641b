// Hooks of the features that build on the reading: interface sounds, the word highlight, the
// hold keys, the voice cards, the guided set-up, the conversation, the microphone, the export
// and the support report. Each keeps the reading correct on its own (no sound, no mark, no
// microphone) and is replaced whole by its feature.

// Word highlight.
function markWord(f) {}

// Hold keys and the pressed look of the footer keys.
function endRewind() {
  if (!rewinding) return;
  rewinding = false;
  audio.volume = 1;
  seekSync();
}
function seekSync() {
  document.body.classList.toggle('seeking', rewinding || (fast && playing));
  stateSync();
}
const pressTimers = new Map();
function press(action) {
  hit(document.querySelector(`#keys kbd[data-action="${action}"]`));
}
function hit(key) {
  if (!key) return;
  key.classList.remove('pressed');
  void key.offsetWidth;
  key.classList.add('pressed');
  clearTimeout(pressTimers.get(key));
  pressTimers.set(key, setTimeout(() => key.classList.remove('pressed'), 750));
}

// Conversation with the agent.
function addChat(who, text) {
  const entry = { who, text };
  chat.push(entry);
  renderChat();
  return entry;
}
function dropChat(entry) {
  const at = chat.indexOf(entry);
  if (at >= 0) chat.splice(at, 1);
  renderChat();
}
function renderChat() {
  const log = $('chatLog');
  log.replaceChildren();
  if (!chat.length) {
    const empty = document.createElement('p');
    empty.className = 'act';
    empty.textContent = 'Aucun échange pour ce document.';
    log.append(empty);
  }
  for (const entry of chat) {
    const line = document.createElement('p');
    line.className = entry.who;
    line.textContent = entry.text;
    log.append(line);
  }
  log.scrollTop = log.scrollHeight;
}
function cancelTalk() {
  answer.onended = answer.onerror = null;
  answer.pause();
  speech = null;
  document.body.classList.remove('hearing');
  if (!talk) return;
  if (!talk.ended) {
    journal(`Échange ${talk.id} interrompu.`);
    post('ask-cancel');
  }
  if (talk.you && talk.you.text === '…') dropChat(talk.you);
  talk = null;
  stateSync();
}
function pump() {}
function showChat() {}
function hideChat(now = false) {}

// Microphone.
function micSync() {}
function micSettled() {
  return Promise.resolve();
}

// Export and support report.
function exportAudio() {}
function exportSay(text) {
  exportVoice = exportVoice.then(() => say(text));
}
function startReport() {}
function stopReport(why) {}
