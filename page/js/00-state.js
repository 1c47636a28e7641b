'use strict';
// The page's shared state. Every part of the script reads and changes these; each comment names
// what mainly keeps the value.

let doc = null;              // {name, sections: [{titre, pieces: [{text, p}]}], done}, from reader.start
let cur = { s: 0, i: 0 };    // section and piece being read
let shown = -1;              // section on the screen
let playing = false;         // the reading plays
let waiting = false;         // the reading waits for sections not yet received
let visible = false;         // the reader window is shown (the mini player counts as shown)
let everPlayed = false;      // the document was ever played
let atEnd = false;           // the reading has reached the end of the document
let resumeOnOpen = false;    // the reading goes on at the next opening
let token = 0;               // play generation: a newer play or pause stops older continuations
let rateIndex = 2;           // index into RATES
let audioKey = null;         // "s:i" of the clip loaded in the reading audio
let seq = 0;                 // last speech request number
const pending = new Map();   // speech request number -> {resolve, reject}
const clips = new Map();     // "s:i" -> promise of the piece's speech URL

// Settings screen and guided set-up.
let settingsOpen = false, settingsResume = false, saving = null, voices = [], voice = null, hasKey = false, settingsByVoice = false;
// Conversation with the agent.
let chat = [], chatOpen = false, turn = 0, talk = null, interrupted = false, talkUntil = 0;
// Microphone.
let mic = null, micBusy = false, micError = false, micWarned = false, noise = 0.004, recent = [], speech = null;
let mini = false;            // the page is the mini player
let onboard = null;          // {step, texts} while the guided set-up runs

// Hold keys (going back, fast reading), window sounds, export, the set-up's voice.
let fast = false, rewinding = false;
let windowSeq = 0, heldByWindow = false;
let exporting = null;
let guideSeq = 0;
let exportVoice = Promise.resolve();
let report = null;


// Announcements: raised by each say, by pause, by a clip that starts and by the rewind.
let sayToken = 0;
let announceEnd = Promise.resolve();
let endAnnounce = null;
// Spoken settings: voice id + "|" + text -> promise of its speech URL (shared with the set-up).
const spoken = new Map();
let speakSeq = 0, speakTimer = 0;

const audio = new Audio();     // the reading
const preview = new Audio();   // the settings' voice
const answer = new Audio();    // the agent's voice
const announce = new Audio();  // short announcements
const guide = new Audio();     // the guided set-up

const RATES = [0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];
const FAST = 1.5;
const PIECE_CHARS = 450;       // a piece gathers sentences up to this length
const SPEECH_CHARS = 2000;     // the program speaks no more than this of one request
const SPEAK_WAIT = 500;
const SILENCE_MS = 2000;
const BOOT_WAKE = 0.8;
const BOOT_MS = BOOT_WAKE * 1000 + 3400 + SILENCE_MS;
const WINDOW_GAP = 1300 + SILENCE_MS;

// The start sound and its silence: no window sound and no guide voice before they are over.
let booting = true;
const booted = new Promise(resolve => setTimeout(() => { booting = false; resolve(); }, BOOT_MS));

const $ = id => document.getElementById(id);

// Posting to the program. The web view defines window.ipc before the page runs.
function post(msg) {
  if (window.ipc) window.ipc.postMessage(msg);
}
function journal(text) {
  post('log:' + text);
}

window.addEventListener('error', e => journal(`Erreur JavaScript : ${e.message} (ligne ${e.lineno})`));
window.addEventListener('unhandledrejection', e => journal(`Erreur JavaScript (promesse) : ${String(e.reason)}`));

// A number in French writing: 0,75.
function fr(n) {
  return String(n).replace('.', ',');
}
function firstLine(err) {
  const text = err instanceof Error ? err.message : String(err ?? '');
  return text.split('\n')[0];
}
function reducedMotion() {
  return matchMedia('(prefers-reduced-motion: reduce)').matches;
}
function scrollBehavior() {
  return reducedMotion() ? 'auto' : 'smooth';
}
