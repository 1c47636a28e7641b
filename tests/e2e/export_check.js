// Checks the export's road of one end-to-end run: D was pressed, every piece went to the program
// in reading order, and Downloads holds one MP3 that the real decoder accepts, as long as the
// pieces together, with a header frame that counts its frames and bytes.
// Usage: node export_check.js JOURNAL MP3 SCRATCH ; exits non-zero with the failed checks.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const [journalFile, mp3File, scratch] = process.argv.slice(2);
const journal = fs.readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
const failures = [];
const check = (ok, text) => { if (!ok) failures.push(text); };

// Sample frames per channel as lame decodes them, or null when it refuses the file.
function decodedSamples(file) {
  const wav = file.replace(/\.mp3$/, '.wav');
  try {
    execFileSync('lame', ['--quiet', '--decode', file, wav], { stdio: 'ignore' });
  } catch {
    return null;
  }
  const bytes = fs.readFileSync(wav);
  return (bytes.length - 44) / (2 * bytes.readUInt16LE(22));
}

// The Layer III frames of a file, walked independently of the program: [offset, length] each.
const KBPS = { 3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160] };
function frames(bytes) {
  const out = [];
  for (let at = 0; at + 4 <= bytes.length;) {
    if (bytes[at] !== 0xff || bytes[at + 1] < 0xe0) break;
    const version = (bytes[at + 1] >> 3) & 3;
    const rate = [44100, 48000, 32000][(bytes[at + 2] >> 2) & 3] >> (version === 3 ? 0 : version === 2 ? 1 : 2);
    const kbps = KBPS[version === 3 ? 3 : 2][bytes[at + 2] >> 4];
    const length = Math.floor((version === 3 ? 144000 : 72000) * kbps / rate) + ((bytes[at + 2] >> 1) & 1);
    out.push([at, length]);
    at += length;
  }
  return out;
}

const messages = journal.filter(e => e.kind === 'message').map(e => e.text);
const states = journal.filter(e => e.kind === 'state');
const pieces = (states[states.length - 1] || { sections: [] }).sections.flatMap(s => s.pieces);
check(journal.some(e => e.kind === 'export-pressed'), 'D was never pressed');
const begin = messages.indexOf('export-begin');
const end = messages.indexOf('export-end:lettre-mairie.pdf');
check(begin >= 0 && end > begin, 'no export-begin followed by "export-end:lettre-mairie.pdf"');
const sent = messages.slice(begin + 1, end).filter(m => m.startsWith('export-clip:')).map(m => m.slice(12));
check(sent.length === pieces.length, `${sent.length} clips sent for ${pieces.length} pieces`);
check(journal.some(e => e.kind === 'export-answered' && e.text === 'reader.exported(null)'), 'the program did not answer reader.exported(null)');

let total = 0;
sent.forEach((b64, i) => {
  const file = path.join(scratch, `piece-${i}.mp3`);
  fs.writeFileSync(file, Buffer.from(b64, 'base64'));
  const n = decodedSamples(file);
  check(n !== null, `piece ${i + 1}'s clip does not decode`);
  total += n || 0;
});

if (!fs.existsSync(mp3File)) failures.push(`no ${mp3File}`);
else {
  const bytes = fs.readFileSync(mp3File);
  const copy = path.join(scratch, 'exported.mp3');
  fs.copyFileSync(mp3File, copy);
  const samples = decodedSamples(copy);
  check(samples !== null, 'lame refuses the exported file');
  // The joined file loses the encoder's delay and padding once, each piece alone once per piece.
  check(samples >= total && samples <= total + sent.length * 3 * 576,
    `the file decodes to ${samples} samples, the pieces to ${total}`);
  const walked = frames(bytes);
  check(walked.length > 0 && walked.at(-1)[0] + walked.at(-1)[1] === bytes.length, 'the file is not whole frames to its end');
  const head = bytes.subarray(0, walked.length ? walked[0][1] : 0);
  const tag = Math.max(head.indexOf('Xing'), head.indexOf('Info'));
  check(tag > 0, 'the first frame is no Xing/Info frame');
  if (tag > 0) {
    check(head.readUInt32BE(tag + 8) === walked.length - 1, `the header counts ${head.readUInt32BE(tag + 8)} frames, the file has ${walked.length - 1}`);
    check(head.readUInt32BE(tag + 12) === bytes.length, `the header counts ${head.readUInt32BE(tag + 12)} bytes, the file has ${bytes.length}`);
  }
  const how = (journal.find(e => e.kind === 'export-pressed') || {}).text;
  if (!failures.length) console.log(`e2e: export passed (${how}): ${sent.length} pieces, ${bytes.length} bytes, ${samples} samples (pieces ${total})`);
}

if (failures.length) {
  console.error('e2e: export FAILED\n  ' + failures.join('\n  '));
  process.exit(1);
}
