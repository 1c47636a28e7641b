// Hooks of the features that build on the reading: interface sounds, the word highlight, the
// hold keys, the voice cards, the guided set-up, the microphone and the support report. Each
// keeps the reading correct on its own (no sound, no mark, no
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
  const key = document.querySelector(`#keys kbd[data-action="${action}"]`);
  if (!key) return;
  key.classList.remove('pressed');
  void key.offsetWidth;
  key.classList.add('pressed');
  clearTimeout(pressTimers.get(key));
  pressTimers.set(key, setTimeout(() => key.classList.remove('pressed'), 750));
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

// Microphone.
function micSync() {}
function micSettled() {
  return Promise.resolve();
}

// Support report.
function startReport() {}
function stopReport(why) {}
