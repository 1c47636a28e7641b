// Hooks of the features that build on the reading: interface sounds, the voice cards, the
// guided set-up, the conversation, the microphone, the export
// and the support report. Each keeps the reading correct on its own (no sound, no mark, no
// microphone) and is replaced whole by its feature.

// Interface sounds.
function uiSound(name) {}
function chime(dir) {}
function dropHum(on) {}
function bootSound() {}

// A window sound holds a playing reading; it goes on WINDOW_GAP later unless a newer window
// sound started meanwhile.
function windowSound(name) {
  uiSound(name);
  if (playing) {
    pause();
    heldByWindow = true;
  }
  const my = ++windowSeq;
  return new Promise(resolve => {
    setTimeout(() => micSettled().then(() => { if (my === windowSeq) resolve(); }), WINDOW_GAP);
  });
}
function goOnAfterWindow() {
  if (heldByWindow && !playing && !settingsOpen) resume();
  heldByWindow = false;
}

// Voice cards and the voice sample of the settings.
function renderVoices() {}
function previewVoice(afterKey = false) {}

// Guided set-up.
function startOnboarding() {
  document.body.classList.add('onboarding');
  sheet($('onboard'), true);
}
function endOnboarding() {
  document.body.classList.remove('onboarding');
  sheet($('onboard'), false, true);
}
function speakStep(prefix = '') {}
function keyChecked(error) {}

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
