// Hooks of the features that build on the reading: interface sounds, the word highlight, the
// hold keys, the voice cards and the guided set-up. Each keeps the reading correct on its own
// (no sound, no mark) and is replaced whole by its feature.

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
