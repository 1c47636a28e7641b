'use strict';
// The browser's own capture path: Chromium's fake microphone plays a French phrase made here with
// espeak-ng and sox, and the page's worklet and detection turn it into questions.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, posted, waitFor } = require('./harness');

let dir;
before(() => { dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lirelle-capture-')); });
after(() => { fs.rmSync(dir, { recursive: true, force: true }); });

const sox = (...args) => execFileSync('sox', args);
function silence(name, seconds) {
  const file = path.join(dir, `${name}.wav`);
  sox('-n', '-r', '48000', '-c', '1', '-b', '16', file, 'trim', '0', String(seconds));
  return file;
}
// A phrase at 48 kHz mono, its silences cut at both ends; gives the file and its length in seconds.
function phrase(name, text) {
  const raw = path.join(dir, `${name}-raw.wav`);
  const file = path.join(dir, `${name}.wav`);
  execFileSync('espeak-ng', ['-v', 'fr', '-s', '150', '-w', raw, text]);
  sox(raw, '-r', '48000', '-c', '1', '-b', '16', file, 'silence', '1', '0.02', '1%', 'reverse', 'silence', '1', '0.02', '1%', 'reverse');
  return { file, seconds: Number(execFileSync('soxi', ['-D', file]).toString()) };
}
function joined(name, parts) {
  const file = path.join(dir, `${name}.wav`);
  sox(...parts, file);
  return file;
}

// A page on a browser whose microphone plays `file` once, from the moment the page opens it.
async function hearing(file) {
  const browser = await launch(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${file}%noloop`]);
  const page = await openPage(browser, { capture: true });
  await page.evaluate(() => { visible = true; micSync(); });
  page.browser = browser;
  return page;
}
const logs = async page => (await posted(page)).filter(m => m.startsWith('log:')).map(m => m.slice(4));
const until = (page, line) => waitFor(page, l => window.host.posted.some(m => m.startsWith('log:' + l)), line);
function recording(message) {
  const q = JSON.parse(message.slice(4));
  const b = Buffer.from(q.audio, 'base64');
  return { id: q.id, rate: b.readUInt32LE(24), channels: b.readUInt16LE(22), bits: b.readUInt16LE(34), seconds: (b.length - 44) / 32000 };
}

test('a phrase between silences gives one question with its 16 kHz recording', async () => {
  const words = phrase('question', 'De quoi parle le deuxième chapitre ?');
  const page = await hearing(joined('one', [silence('a', 1.5), words.file, silence('b', 2.5)]));
  try {
    await until(page, 'Fin de parole');
    const lines = await logs(page);
    assert.ok(lines.some(l => l.startsWith('Micro ouvert : ')));
    assert.equal(lines.filter(l => l.startsWith('Parole détectée')).length, 1);
    const asks = (await posted(page)).filter(m => m.startsWith('ask'));
    assert.equal(asks.length, 1);
    const r = recording(asks[0]);
    assert.deepEqual([r.id, r.rate, r.channels, r.bits], [1, 16000, 1, 16]);
    // The words, up to 300 ms before them and the 300 ms of quiet of the early send.
    assert.ok(r.seconds > words.seconds - 0.3 && r.seconds < words.seconds + 1, `${r.seconds} s for a phrase of ${words.seconds} s`);
  } finally {
    await page.browser.close();
  }
});

test('a pause between the early send and the end, then more words: the request is cancelled and sent again in full', async () => {
  const first = phrase('first', 'Quelle heure est-il');
  const second = phrase('second', 'à Paris maintenant ?');
  const page = await hearing(joined('two', [silence('c', 1.5), first.file, silence('gap', 0.48), second.file, silence('d', 2.5)]));
  try {
    await until(page, 'Fin de parole');
    const sent = (await posted(page)).filter(m => m.startsWith('ask'));
    assert.deepEqual(sent.map(m => (m === 'ask-cancel' ? m : 'ask:')), ['ask:', 'ask-cancel', 'ask:']);
    assert.ok((await logs(page)).includes('La personne parle encore : la demande anticipée est annulée.'));
    const [early, full] = [recording(sent[0]), recording(sent[2])];
    assert.equal(full.id, early.id + 1);
    assert.ok(full.seconds > early.seconds + second.seconds - 0.3, `${early.seconds} s, then ${full.seconds} s`);
  } finally {
    await page.browser.close();
  }
});

test('silence alone never detects speech', async () => {
  const page = await hearing(silence('quiet', 6));
  try {
    await until(page, 'Micro ouvert');
    await page.evaluate(() => {
      const detect = vad;
      window.frames = 0;
      window.vad = pcm => { window.frames++; detect(pcm); };
    });
    await page.waitForTimeout(5000);
    assert.ok(await page.evaluate(() => window.frames > 100), 'the frames reach the detection');
    assert.deepEqual((await logs(page)).filter(l => l.startsWith('Parole détectée')), []);
  } finally {
    await page.browser.close();
  }
});
