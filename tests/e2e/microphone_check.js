// Judges the microphone's road (microphone.sh): the spoken question left the page as a recording,
// the service received that recording and then the agent's request, the answer was heard, and
// "Oui, continue." made the reading go on.
// Usage: node microphone_check.js JOURNAL REQUESTS ARTIFACTS ; exits non-zero with the failed checks.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [journalFile, requestsFile, artifacts] = process.argv.slice(2);
const journal = fs.readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
const requests = JSON.parse(fs.readFileSync(requestsFile, 'utf8') || '{"requests":[]}').requests;
const failures = [];
const check = (ok, text) => { if (!ok) failures.push(text); };

const messages = journal.filter(e => e.kind === 'message').map(e => e.text);
const at = prefix => messages.findIndex(m => m.startsWith(prefix));
check(at('log:Micro ouvert : ') >= 0, 'the microphone never opened');
const spoken = messages.filter(m => m.startsWith('ask:{"id":')).map(m => JSON.parse(m.slice(4))).filter(q => q.audio);
check(spoken.length >= 2, `${spoken.length} spoken questions left the page, not 2`);
const first = spoken[0] || { state: {} };
check(first.id === 1 && first.state.held === true, 'the first spoken question did not interrupt the reading');
check(at('log:Parole détectée') >= 0, 'the question was never heard');
const why = readingWhenHeard();
check(!why, `the reading was not paused when the question was heard: ${why}`);

// The same recording reached the speech recognition, and the agent's request came after it.
const wav = first.audio ? Buffer.from(first.audio, 'base64') : Buffer.alloc(0);
check(wav.length > 44 && wav.readUInt32LE(24) === 16000 && (wav.length - 44) / 32000 > 1, 'the first recording is not a second or more at 16 kHz');
const heard = requests.findIndex(r => r.route === 'audio/transcriptions' && wav.length > 44 &&
  Buffer.from(r.body_base64, 'base64').includes(wav));
check(heard >= 0, 'the service never received the recording of the first question');
const agent = requests.findIndex((r, k) => k > heard && r.route === 'chat/completions' && /"tools"/.test(r.body || '') &&
  (r.body || '').includes('Quand a lieu la réunion publique'));
check(heard >= 0 && agent > heard, 'no agent request with the transcribed question after the recognition');

// The answer was asked for as speech and played to its end.
const answers = journal.filter(e => e.kind === 'script').map(e => /^reader\.answerText\(1,([\s\S]*)\)$/.exec(e.text)).filter(Boolean).map(m => JSON.parse(m[1]));
check(answers.length > 0, 'the first question got no answer sentence');
const ttsIds = new Map();
for (const m of messages) {
  const t = /^tts:(\d+):([\s\S]*)$/.exec(m);
  if (t && !ttsIds.has(t[2])) ttsIds.set(t[2], Number(t[1]));
}
const ended = new Set(journal.filter(e => e.kind === 'ended').map(e => e.id));
for (const a of answers) check(ended.has(ttsIds.get(a)), `the answer "${a.slice(0, 50)}" was not heard to its end`);

// "Oui, continue.": the agent's tool, then the reading again.
const resumed = at("log:Commandes de l'agent exécutées : ");
check(resumed >= 0 && messages[resumed].includes('reprendre_lecture'), 'the reading was never resumed by the agent');
const later = journal.findIndex(e => e.kind === 'message' && e.text.includes('reprendre_lecture'));
check(later >= 0 && journal.slice(later).some(e => e.kind === 'playing'), 'nothing played after the agent resumed the reading');

const shots = journal.filter(e => e.kind === 'screenshot').map(e => e.file);
for (const shot of ['microphone-answer', 'microphone-resumed']) {
  check(shots.some(f => f.endsWith(`-${shot}.png`) && fs.existsSync(f) && path.dirname(f) === path.resolve(artifacts)), `no screenshot ${shot}`);
}

// Empty when the first words heard paused the reading; otherwise where the reading stood then, with
// the journal's times in seconds from the page's connection.
function readingWhenHeard() {
  const logs = journal.filter(e => e.kind === 'message' && e.text.startsWith('log:'));
  const heardAt = logs.findIndex(e => e.text.startsWith('log:Parole détectée'));
  if (heardAt < 0) return '';
  const heard = logs[heardAt];
  const next = logs[heardAt + 1];
  if (next && next.text.startsWith('log:Pause : ')) return '';
  const s = e => `${((e.at - journal[0].at) / 1000).toFixed(1)} s`;
  const before = journal.slice(0, journal.indexOf(heard));
  const last = prefix => before.filter(e => e.kind === 'message' && e.text.startsWith(prefix)).pop();
  const capture = last('log:Micro ouvert');
  const when = `heard at ${s(heard)}, the microphone's capture open since ${capture ? s(capture) : 'never'}`;
  const piece = last('log:Lecture : ');
  if (!piece) {
    const first = journal.find(e => e.kind === 'message' && e.text.startsWith('log:Lecture : '));
    return `${when}, before the reading started (${first ? `at ${s(first)}` : 'never'})`;
  }
  const end = last('log:Fin du document.');
  if (end) return `${when}, after the reading ended at ${s(end)}`;
  const held = last('log:Pause : ');
  if (held && before.indexOf(held) > before.indexOf(piece) && !before.slice(before.indexOf(held)).some(e => e.kind === 'playing')) {
    return `${when}, while the reading was already held since ${s(held)} ("${held.text.slice(4)}")`;
  }
  return `${when}, the reading under way ("${piece.text.slice(4)}" since ${s(piece)}) ` +
    `but the next line was ${next ? `"${next.text.slice(4, 80)}"` : 'none'}`;
}

if (failures.length) {
  for (const f of failures) console.error('microphone road: ' + f);
  process.exit(1);
}
console.log(`microphone road: ${spoken.length} spoken questions, ${answers.length} answer sentences heard, the reading went on`);
