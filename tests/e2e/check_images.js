// Checks the images road of one end-to-end run: the garden sample's chart described, its
// description asked for as speech and played, the decorative rule nowhere.
// Usage: node check_images.js JOURNAL LOG REQUESTS ; exits non-zero with the failed checks.
'use strict';
const fs = require('node:fs');

const [journalFile, logFile, requestsFile] = process.argv.slice(2);
const journal = fs.readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
const log = fs.readFileSync(logFile, 'utf8');
const requests = JSON.parse(fs.readFileSync(requestsFile, 'utf8') || '{"requests":[]}').requests;

// What the stand-in says of the sample's chart (its size and main colours).
const DESCRIBED = '360 sur 200 pixels';

const failures = [];
const check = (ok, text) => { if (!ok) failures.push(text); };

const start = journal.findIndex(e => e.kind === 'script' && e.text === 'reader.start("bilan-jardin.pdf")');
check(start >= 0, 'the page was never told of the garden sample');
const reading = journal.slice(Math.max(start, 0));
const asked = reading.map(e => e.kind === 'message' && /^tts:(\d+):([\s\S]*)$/.exec(e.text)).filter(Boolean);
const describing = asked.filter(m => m[2].includes(DESCRIBED));
check(describing.length > 0, `no speech request holds the description; asked: ${JSON.stringify(asked.map(m => m[2].slice(0, 80)))}`);
check(asked.every(m => !/img-\d|DECORATIF|!\[/.test(m[2])), 'a speech request speaks of an image link or the marker');
const played = new Set(reading.filter(e => e.kind === 'ended').map(e => e.id));
check(describing.some(m => played.has(Number(m[1]))), 'the description was never played to its end');
check(reading.some(e => e.kind === 'message' && e.text === 'log:Fin du document.'), 'the garden sample was not read to its end');

for (const line of [/\[ocr\] 1 pages lues \(modèle mistral-ocr-latest\), 2 images/,
  /\[image\] Page 1, img-0\.png : décorative, ignorée/,
  /\[image\] Page 1, img-1\.png : \[Image : Une image en largeur de 360 sur 200 pixels/])
  check(line.test(log), `the log lacks ${line}`);
check(!/\[image\][^\n]*base64/.test(log), 'an image log line holds image data');

const images = requests.filter(r => r.route === 'chat/completions:image');
check(images.length === 2, `the service was asked to describe ${images.length} images, not 2`);
check(requests.some(r => r.route === 'audio/speech' && (r.body || '').includes(DESCRIBED)),
  'the service never synthesised the description');

if (failures.length) {
  console.error('e2e images: FAILED\n  ' + failures.join('\n  '));
  process.exit(1);
}
console.log(`e2e images: passed: the chart's description asked for in ${describing.length} speech request(s) and heard, ` +
  'the decorative rule left out');
