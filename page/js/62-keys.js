// The reading keys. ← held goes back phrase by phrase, as on the players of audio books for blind
// users: each step plays the first words of the phrase, and the release reads on from the last
// phrase heard. → held reads faster, and two quick presses on → jump to the next phrase. A phrase
// is a stretch of voice between two pauses of the clip.

const PHRASE_HEAR = 1100;     // ms: the most of each phrase heard while going back (about three words)
const PHRASE_STEP = 1500;     // ms from one step back to the next
const PHRASE_RESTART = 1;     // s: pressed later than this into a phrase, ← goes to that phrase's start
const PHRASE_LEAD = 0.08;     // s: a phrase starts before its voice, so that its first sound is not cut
const SCAN_VOLUME = 0.7;
const DOUBLE_PRESS = 500;     // ms: the double-click time of Windows
const METADATA_WAIT = 1500;   // ms

const KEYS = {
  ArrowUp: 'prev', PageUp: 'prev', ArrowDown: 'next', PageDown: 'next',
  ' ': 'toggle', Enter: 'toggle', p: 'settings', d: 'export', c: 'chat', r: 'support', Escape: 'close',
};
// Windows of their own that the mini player cannot show.
const NOT_IN_MINI = new Set(['close', 'settings', 'chat', 'support']);

const HOLD = {
  ArrowLeft: { press: () => startRewind(), release: () => stopRewind() },
  ArrowRight: { press: at => rightPress(at), release: at => rightRelease(at) },
};
const held = new Set();

// Going back: what to do at the release, and a number that ends the steps of an older going back.
let scan = { resume: false, at: null };
let scanSeq = 0;
// → presses: the last press and release, and whether the last press ended a pair.
let rightDownAt = -Infinity, rightUpAt = -Infinity, pairDone = false;

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Features that are built beside the reading and may be absent: a missing one does nothing.
function feature(name) {
  return typeof window[name] === 'function' ? window[name] : () => {};
}

function keyAction(key) {
  return KEYS[key.length === 1 ? key.toLowerCase() : key];
}

document.addEventListener('keydown', e => {
  if (onboard) { feature('onboardKey')(e); return; }
  if (settingsOpen) { settingsKey(e); return; }
  if (chatOpen) {
    if (e.key === 'Escape') { e.preventDefault(); hideChat(); }
    else if (e.key === 'Tab') feature('keepFocusIn')($('chatPanel'), e);
    return;
  }
  // Alt+F4 and the other shortcuts belong to the system.
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (HOLD[e.key]) {
    e.preventDefault();
    if (!e.repeat) hold(e.key, true, e.timeStamp);
    return;
  }
  const action = keyAction(e.key);
  if (!action) return;
  // Enter and Space act on the reading, never on a focused button as well.
  e.preventDefault();
  if (e.repeat || (mini && NOT_IN_MINI.has(action))) return;
  run(action);
});

document.addEventListener('keyup', e => {
  if (HOLD[e.key]) hold(e.key, false, e.timeStamp);
  // A button activates on the release of Space: the press already acted on the reading.
  if (e.key === ' ' && !onboard && !settingsOpen && !chatOpen) e.preventDefault();
});

// A release can be lost while the window has no focus.
window.addEventListener('blur', () => {
  for (const key of [...held]) hold(key, false);
});

// In the settings the keys keep their normal use, but for these.
function settingsKey(e) {
  const modified = e.ctrlKey || e.altKey || e.metaKey;
  if (e.key === 'Escape') {
    e.preventDefault();
    hideSettings();
  } else if (!modified && keyAction(e.key) === 'settings') {
    if (e.repeat || document.activeElement === $('key')) return;
    e.preventDefault();
    press('settings');
    hideSettings();
  } else if (e.key === 'Tab') {
    feature('keepFocusIn')($('settings'), e);
  } else if (!modified && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
    e.preventDefault();
    nextSetting(e.key === 'ArrowDown' ? 1 : -1);
  } else if (!modified && (e.key === 'ArrowRight' || e.key === 'ArrowLeft')) {
    settingStep(e, e.key === 'ArrowRight' ? 1 : -1);
  }
}

// ← and → on a card or a slider of the settings. There is no wrap around, so that a low-vision
// user does not think there are new choices.
function settingStep(e, dir) {
  const el = document.activeElement;
  let atEnd;
  if (el && el.type === 'range') {
    atEnd = dir > 0 ? Number(el.value) >= Number(el.max) : Number(el.value) <= Number(el.min);
  } else if (el && el.type === 'radio' && el.closest('#settings')) {
    const group = [...el.closest('.cards').querySelectorAll('input[type="radio"]')];
    atEnd = group.indexOf(el) === (dir > 0 ? group.length - 1 : 0);
  } else {
    return;
  }
  if (atEnd) { e.preventDefault(); return; }
  uiSound(dir > 0 ? 'step' : 'back');
}

// A press or release of a hold key, from the keyboard or the pointer, at the time it happened (a
// key's own time stamp: on a busy machine its handler may run well after the press).
function hold(key, down, at = performance.now()) {
  const h = HOLD[key];
  if (!h || held.has(key) === down) return;
  if (down) held.add(key); else held.delete(key);
  journal(`Touche maintenue : ${key} (${down ? 'début' : 'fin'})`);
  const face = document.querySelector(`#keys kbd[data-hold="${key}"]`);
  if (face) face.classList.toggle('held', down);
  if (down) h.press(at); else h.release(at);
}

for (const face of document.querySelectorAll('#keys kbd[data-hold]')) {
  face.addEventListener('pointerdown', e => {
    e.preventDefault();
    face.setPointerCapture(e.pointerId);
    hold(face.dataset.hold, true, e.timeStamp);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    face.addEventListener(type, e => hold(face.dataset.hold, false, e.timeStamp));
  }
}

// The pressed animation of a key, restarted on a quick second press.
const pressTimers = new WeakMap();
function hit(el) {
  el.classList.remove('pressed');
  void el.offsetWidth;
  el.classList.add('pressed');
  clearTimeout(pressTimers.get(el));
  pressTimers.set(el, setTimeout(() => el.classList.remove('pressed'), 750));
}
function press(action) {
  const face = document.querySelector(`#keys kbd[data-action="${action}"]`);
  if (face) hit(face);
}

function seekSync() {
  document.body.classList.toggle('seeking', rewinding || (fast && playing));
  stateSync();
}

function endRewind() {
  if (!rewinding) return;
  rewinding = false;
  audio.volume = 1;
  seekSync();
}

// The time reached in the current piece.
function placeTime() {
  return audioKey === `${cur.s}:${cur.i}` ? audio.currentTime : 0;
}

// The phrases of a piece, {start, end} in seconds of its clip. Without known speech parts the
// piece is one phrase, and the going back moves by whole pieces.
async function phrasesOf(s, i) {
  const tm = await timingOf(clip(s, i));
  if (!tm || !tm.parts.length) return [{ start: 0, end: tm ? tm.duration : Infinity }];
  return tm.parts.map((part, k) => ({ start: k === 0 ? 0 : Math.max(0, part.from - PHRASE_LEAD), end: part.to }));
}

function lastStartedBy(list, t) {
  let k = 0;
  list.forEach((phrase, n) => { if (phrase.start <= t) k = n; });
  return k;
}

async function phraseBefore(at) {
  if (at.k > 0) return { s: at.s, i: at.i, k: at.k - 1 };
  const before = prevPos(at.s, at.i);
  if (!before) return null;
  const list = await phrasesOf(before.s, before.i);
  return { s: before.s, i: before.i, k: list.length - 1 };
}

// Puts the reading audio on piece (s, i) at t seconds; false when the voice is missing, or when a
// newer action took the reading meanwhile (the audio is then left to it).
async function seekAudio(s, i, t) {
  const my = token;
  const key = `${s}:${i}`;
  if (audioKey !== key) {
    let url;
    try { url = await clip(s, i); } catch { return false; }
    if (my !== token) return false;
    audioKey = key;
    audio.src = url;
    if (!await metadata()) return false;
    if (my !== token) return false;
  }
  audio.currentTime = Number.isFinite(audio.duration) && t > audio.duration ? audio.duration : t;
  return true;
}

function metadata() {
  if (audio.readyState >= HTMLMediaElement.HAVE_METADATA) return Promise.resolve(true);
  return new Promise(resolve => {
    const done = ok => {
      clearTimeout(timer);
      audio.removeEventListener('loadedmetadata', yes);
      audio.removeEventListener('error', no);
      resolve(ok);
    };
    const yes = () => done(true);
    const no = () => done(false);
    const timer = setTimeout(no, METADATA_WAIT);
    audio.addEventListener('loadedmetadata', yes);
    audio.addEventListener('error', no);
  });
}

function startRewind() {
  if (rewinding || !hasSections() || audioKey === null) return;
  const resume = playing;
  token++;
  playing = false;
  waiting = false;
  audio.pause();
  stopAnnounce();
  rewinding = true;
  scan = { resume, at: null };
  setPlaying(false);
  scanBack(placeTime(), ++scanSeq);
}

async function scanBack(t, my) {
  const live = () => rewinding && my === scanSeq;
  let inHand = { s: cur.s, i: cur.i, k: 0 };
  const list = await phrasesOf(inHand.s, inHand.i);
  if (!live()) return;
  inHand.k = lastStartedBy(list, t);
  let target = t - list[inHand.k].start > PHRASE_RESTART * RATES[rateIndex] ? inHand : await phraseBefore(inHand);
  while (live()) {
    if (!target) {
      // The start of the document: the release reads from the phrase in hand.
      if (!scan.at) placeAt(inHand, -1);
      scan.at = inHand;
      chime(0);
      say('Début du document.');
      return;
    }
    const heard = await hearPhrase(target, live);
    if (!live()) return;
    await sleep(Math.max(0, PHRASE_STEP - heard));
    if (!live()) return;
    inHand = target;
    target = await phraseBefore(target);
  }
}

// The place moves to a phrase: its section is shown and its piece marked.
function placeAt(at, dir) {
  cur = { s: at.s, i: at.i };
  if (shown !== at.s) {
    chime(dir);
    showSection(dir);
  }
  highlight();
}

// Plays the first words of a phrase at the chosen rate; gives the time it was heard, in ms.
async function hearPhrase(at, live) {
  const list = await phrasesOf(at.s, at.i);
  if (!live()) return 0;
  const phrase = list[Math.min(at.k, list.length - 1)];
  scan.at = at;
  placeAt(at, -1);
  feature('click')(1100, 0.05);
  if (!await seekAudio(at.s, at.i, phrase.start) || !live()) return 0;
  audio.volume = SCAN_VOLUME;
  audio.playbackRate = RATES[rateIndex];
  audio.play().catch(() => {});
  // Never into the next phrase.
  const ms = Math.min(PHRASE_HEAR, (phrase.end - phrase.start) / RATES[rateIndex] * 1000 + 150);
  await sleep(ms);
  if (live()) audio.pause();
  return ms;
}

async function stopRewind() {
  if (!rewinding) return;
  const { resume: wasPlaying, at } = scan;
  endRewind();
  stopAnnounce();
  if (!wasPlaying) audio.pause();
  if (!at) {
    if (wasPlaying) resume();
    return;
  }
  const my = token, mySeq = scanSeq;
  // While a phrase plays the reading simply goes on from there.
  if (!(wasPlaying && !audio.paused && audioKey === `${at.s}:${at.i}`)) {
    const list = await phrasesOf(at.s, at.i);
    const ok = await seekAudio(at.s, at.i, list[Math.min(at.k, list.length - 1)].start);
    if (!ok || my !== token || rewinding || mySeq !== scanSeq) return;
  }
  barSync();
  if (wasPlaying) resume();
}

function rightPress(now) {
  // After a second press the next press can only start a new pair.
  const second = !pairDone && now - rightUpAt < DOUBLE_PRESS && rightUpAt - rightDownAt < DOUBLE_PRESS;
  pairDone = second;
  rightDownAt = now;
  if (second) nextPhrase();
  setFast(true);
}

function rightRelease(at) {
  rightUpAt = at;
  setFast(false);
}

function setFast(on) {
  fast = on;
  if (!rewinding) audio.playbackRate = speed();
  seekSync();
}

async function nextPhrase() {
  if (rewinding || !hasSections() || audioKey === null) return;
  const before = token;
  const { s, i } = cur;
  const t = placeTime();
  const list = await phrasesOf(s, i);
  if (before !== token || rewinding) return;
  // A phrase just reached counts as the current one.
  const k = lastStartedBy(list, t + 0.05);
  let target;
  if (k + 1 < list.length) {
    target = { s, i, t: list[k + 1].start };
  } else {
    const next = nextPos(s, i);
    if (!next) { chime(0); return; }
    target = { s: next.s, i: next.i, t: 0 };
  }
  const wasPlaying = playing;
  const my = ++token;
  feature('click')(1400, 0.05);
  placeAt(target, 1);
  const ok = await seekAudio(target.s, target.i, target.t);
  barSync();
  if (ok && wasPlaying && !rewinding && my === token && cur.s === target.s && cur.i === target.i) resume();
}
