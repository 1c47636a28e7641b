// Checks one end-to-end run: the bridge's journal, the program's log and the stand-in service's record.
// Usage: node check.js JOURNAL LOG REQUESTS ARTIFACTS ; exits non-zero with the failed checks.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { checkMiniRoad } = require('./check_mini.js');
const { checkConversation } = require('./check_conversation');

const [journalFile, logFile, requestsFile, artifacts] = process.argv.slice(2);
const journal = fs.readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
const log = fs.readFileSync(logFile, 'utf8');
const requests = JSON.parse(fs.readFileSync(requestsFile, 'utf8') || '{"requests":[]}').requests;

// The sample's sections as the demo narration titles them.
const TITLES = ['Présentation', 'Réunion publique', 'Travaux de la place', 'Inscriptions'];

const failures = [];
const check = (ok, text) => { if (!ok) failures.push(text); };

// The reading's own state: the roads that act on the page afterwards (their steps) may open another document.
const firstStep = journal.findIndex(e => e.kind === 'step');
const states = journal.slice(0, firstStep < 0 ? journal.length : firstStep).filter(e => e.kind === 'state');
const last = states[states.length - 1] || { toc: [], sections: [] };
check(JSON.stringify(last.sections.map(s => s.titre)) === JSON.stringify(TITLES),
  `the page's sections are ${JSON.stringify(last.sections.map(s => s.titre))}, not ${JSON.stringify(TITLES)}`);
check(last.toc.length === TITLES.length && TITLES.every((t, i) => (last.toc[i] || '').includes(t)),
  `the table of contents lists ${JSON.stringify(last.toc)}`);

// Every piece was asked for, in reading order, and played to its end in that order.
const asked = [];
for (const e of journal) {
  const m = e.kind === 'message' && /^tts:(\d+):([\s\S]*)$/.exec(e.text);
  if (m) asked.push({ id: Number(m[1]), text: m[2] });
}
const pieces = last.sections.flatMap(s => s.pieces);
check(pieces.length > 0, 'the page holds no piece to read');
const pieceIds = [];
let from = 0;
// The export asks for pieces of its own that are never played: the reading's request is the one played.
const playedIds = new Set(journal.filter(e => e.kind === 'playing').map(e => e.id));
for (const text of pieces) {
  const turn = (a, i) => i >= from && a.text === text;
  let at = asked.findIndex((a, i) => turn(a, i) && playedIds.has(a.id));
  if (at < 0) at = asked.findIndex(turn);
  check(at >= 0, `the piece "${text.slice(0, 60)}" was never asked for in its turn`);
  if (at < 0) break;
  pieceIds.push(asked[at].id);
  from = at + 1;
}
const answered = new Set(journal.filter(e => e.kind === 'audio').map(e => e.id));
const playing = journal.filter(e => e.kind === 'playing' && pieceIds.includes(e.id)).map(e => e.id);
const ended = new Set(journal.filter(e => e.kind === 'ended').map(e => e.id));
for (const id of pieceIds) {
  check(answered.has(id), `speech ${id} never came back from the program`);
  check(playing.includes(id), `speech ${id} was never played`);
  check(ended.has(id), `speech ${id} did not play to its end`);
}
const firstPlays = playing.filter((id, i) => playing.indexOf(id) === i);
check(JSON.stringify(firstPlays) === JSON.stringify(pieceIds.filter(id => playing.includes(id))) &&
  firstPlays.every((id, i) => i === 0 || id > firstPlays[i - 1]), `the pieces played in the order ${firstPlays}`);
check(journal.some(e => e.kind === 'message' && e.text === 'log:Fin du document.'), 'the page never reached the end of the document');
for (const e of journal.filter(e => e.kind === 'page-error' || e.kind === 'script-error'))
  failures.push(`${e.kind}: ${e.text}`);

// The program's log and the service's record.
for (const line of [/\[document\] Document n° 1 déposé : .*lettre-mairie\.pdf/, /\[ocr\] 1 pages lues/,
  /\[narration\] Partie 1 sur 1 .*: 4 chapitres/, /Lecture prête/])
  check(line.test(log), `the log lacks ${line}`);
const routes = requests.map(r => r.route);
check(routes.filter(r => r === 'ocr').length === 1, `the service saw ${routes.filter(r => r === 'ocr').length} recognitions`);
check(routes.includes('chat/completions'), 'the service saw no narration');
check(routes.filter(r => r === 'audio/speech').length >= pieceIds.length, 'the service made fewer clips than pieces');

const answerSentences = checkConversation(journal, log, check);

const shots = fs.readdirSync(artifacts).filter(f => f.endsWith('.png'));
check(shots.some(f => f.includes('sections')) && shots.some(f => f.includes('end')), `screenshots: ${shots}`);
checkMiniRoad(journal, log, shots, check, artifacts);

if (failures.length) {
  console.error('e2e: FAILED\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log(`e2e: passed: ${TITLES.length} sections, ${pieceIds.length} pieces asked for and played in order, ` +
  `${answerSentences} sentences of the first answer heard, ${routes.length} service requests, screenshots in ${path.relative(process.cwd(), artifacts)}`);
