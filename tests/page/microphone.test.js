'use strict';
const fs = require('node:fs');
const path = require('node:path');
// The voice detection fed with square frames of known level, the WAV recording, and the
// microphone's life under a faked clock with a microphone the test answers itself.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor, CLIPS } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const LOUD = 0.1, QUIET = 0.001;
const LONG = 'data:audio/mpeg;base64,' + fs.readFileSync(path.join(__dirname, 'fixtures', 'longue.mp3')).toString('base64');

// A page whose reader is shown and silent; its clock stands still, so only the test's frames reach
// the detection. feed(level, n) gives n frames of that RMS level.
async function listening() {
  const page = await openPage(browser, { clock: true });
  await page.evaluate(() => {
    window.host.mode = 'hold';
    visible = true;
    window.feed = (level, n = 1) => {
      for (let k = 0; k < n; k++) {
        const f = new Float32Array(480);
        for (let j = 0; j < 480; j++) f[j] = j % 2 ? level : -level;
        vad(f);
      }
    };
  });
  return page;
}
const logs = async page => (await posted(page)).filter(m => m.startsWith('log:')).map(m => m.slice(4));
const asks = async page => (await posted(page)).filter(m => m.startsWith('ask'));
const feed = (page, level, n) => page.evaluate(([l, k]) => window.feed(l, k), [level, n]);

// The samples of a recording sent with a question.
function decode(message) {
  const question = JSON.parse(message.slice(4));
  const bytes = Buffer.from(question.audio, 'base64');
  return { id: question.id, bytes, frames: (bytes.length - 44) / 960 };
}

test('speech starts at the 8th loud frame of 12 and takes the frames before it, at most 22', async () => {
  const page = await listening();
  await feed(page, QUIET, 5);
  await feed(page, LOUD, 7);
  assert.equal(await page.evaluate(() => speech), null, '7 loud of 12 start nothing');
  await feed(page, LOUD, 1);
  assert.deepEqual(await page.evaluate(() => [speech.frames.length, talk.id, recent.length, document.body.classList.contains('hearing')]),
    [13, 1, 0, true], 'right after the opening, only the frames so far');
  assert.equal(await page.textContent('#stateText'), 'Je vous écoute');
  const line = (await logs(page)).find(l => l.startsWith('Parole détectée'));
  assert.match(line, /^Parole détectée : niveau 0\.1000, bruit de la pièce 0\.00\d\d$/);

  const other = await listening();
  await feed(other, QUIET, 30);
  await feed(other, LOUD, 8);
  assert.equal(await other.evaluate(() => speech.frames.length), 22);
});

// After the start (15 quiet and 8 loud frames: 22 frames kept), each case's frames, then what went out.
const AFTER_START = [
  { name: '10 quiet frames send once, 20 end the words',
    frames: [[QUIET, 20]], asks: [[1, 32]], cancels: 0, end: 'Fin de parole : 1260 ms enregistrées' },
  { name: '2 loud frames after the early send change nothing: the words end with no second request',
    frames: [[QUIET, 10], [LOUD, 2], [QUIET, 10]], asks: [[1, 32]], cancels: 0, end: 'Fin de parole : 1320 ms enregistrées' },
  { name: '3 loud frames after the early send cancel it; the longer words go under the next number',
    frames: [[QUIET, 10], [LOUD, 3], [QUIET, 20]], asks: [[1, 32], [2, 45]], cancels: 1, end: 'Fin de parole : 1650 ms enregistrées' },
  { name: 'speech that never pauses ends at the cap and is sent; going on after it cancels nothing',
    frames: [[LOUD, 1200]], asks: [[1, 1000]], cancels: 0, end: 'Fin de parole : 30000 ms enregistrées (durée maximale atteinte)' },
];
for (const c of AFTER_START) {
  test(`voice detection: ${c.name}`, async () => {
    const page = await listening();
    await feed(page, QUIET, 15);
    await feed(page, LOUD, 8);
    for (const [level, n] of c.frames) await feed(page, level, n);
    const sent = (await asks(page)).filter(m => m.startsWith('ask:')).map(decode);
    assert.deepEqual(sent.map(q => [q.id, q.frames]), c.asks);
    assert.equal((await asks(page)).filter(m => m === 'ask-cancel').length, c.cancels);
    const lines = await logs(page);
    assert.equal(lines.filter(l => l === 'La personne parle encore : la demande anticipée est annulée.').length, c.cancels);
    assert.deepEqual(lines.filter(l => l.startsWith('Fin de parole')), [c.end]);
    assert.equal(lines.filter(l => l.startsWith('Parole détectée')).length, 1);
    assert.deepEqual(await page.evaluate(() => [speech, document.body.classList.contains('hearing'), talk && talk.id]),
      [null, false, c.asks.at(-1)[0]]);
  });
}

test('after the cap, the words must stop a moment before a new question can start', async () => {
  const page = await listening();
  await feed(page, LOUD, 1030);
  await feed(page, QUIET, 20);
  await feed(page, LOUD, 8);
  assert.equal((await logs(page)).filter(l => l.startsWith('Parole détectée')).length, 2);
  assert.equal(await page.evaluate(() => talk.id), 2);
});

test('words that go on after an early answer drop everything of it; its late end acts on nothing', async () => {
  const page = await listening();
  await feed(page, LOUD, 8);
  await feed(page, QUIET, 10);
  await call(page, 'reader.heard', 1, 'Quelle heure');
  await call(page, 'reader.answerText', 1, 'Il est midi.');
  await call(page, 'reader.answerEnd', 1, [{ name: 'mettre_en_pause' }], null);
  await feed(page, LOUD, 3);
  // The old answer's speech arrives after the new number: it is not played.
  const held = await page.evaluate(() => window.host.held.map(h => h.id));
  for (const id of held) await call(page, 'reader.audio', id, CLIPS[0]);
  await call(page, 'reader.answerEnd', 1, [{ name: 'ignorer' }], null);
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => [talk.id, talk.ended, talk.clips.length, talk.actions, !answer.paused]),
    [2, false, 0, [], false]);
  assert.deepEqual(await page.evaluate(() => chat.map(e => `${e.who}:${e.text}`)), ['you:…']);
  await feed(page, QUIET, 10);
  assert.deepEqual((await asks(page)).map(m => m.startsWith('ask:') ? decode(m).id : m), [1, 'ask-cancel', 2]);
});

// Level 0.02 is a voice in a quiet room (threshold 0.014) but not over a sound of the page (0.028,
// rising a little with each loud frame).
const LEVELS = [
  { name: 'in silence, a level of 0.02 is a voice', level: 0.02, sounding: false, starts: true },
  { name: 'while the page sounds, 0.02 is only echo', level: 0.02, sounding: true, starts: false },
  { name: 'while the page sounds, 0.04 is a voice', level: 0.04, sounding: true, starts: true },
];
for (const c of LEVELS) {
  test(`loudness: ${c.name}`, async () => {
    const page = await listening();
    if (c.sounding) await page.evaluate(() => Object.defineProperty(announce, 'paused', { value: false }));
    await feed(page, c.level, 8);
    const line = (await logs(page)).find(l => l.startsWith('Parole détectée'));
    assert.equal(!!line, c.starts);
    if (line) assert.equal(line.endsWith(", pendant un son de l'application"), c.sounding);
  });
}

test('who listens: the settings opened by key and a support report take the frames; the settings opened by voice do not', async () => {
  const page = await listening();
  await page.evaluate(() => { settingsOpen = true; settingsByVoice = false; });
  await feed(page, LOUD, 8);
  assert.deepEqual(await page.evaluate(() => [speech, recent.length, noise]), [null, 0, 0.004]);

  await page.evaluate(() => {
    settingsOpen = false;
    window.heard = [];
    window.reportFrame = (pcm, loud) => window.heard.push(loud);
    report = { frames: [], quiet: 0, loud: 0, listening: false };
  });
  await feed(page, LOUD, 2);
  await page.evaluate(() => { report.listening = true; });
  await feed(page, LOUD, 8);
  await feed(page, QUIET, 1);
  assert.deepEqual(await page.evaluate(() => [window.heard, speech, noise]), [[true, true, true, true, true, true, true, true, false], null, 0.004]);

  await page.evaluate(() => { report = null; settingsOpen = true; settingsByVoice = true; });
  await feed(page, LOUD, 8);
  assert.equal(await page.evaluate(() => talk.id), 1);
});

test('the recording: header, clamping, truncation, no number, and a 30 s recording in one piece', async () => {
  const page = await listening();
  const [small, long] = await page.evaluate(() => {
    const big = Array.from({ length: 1000 }, (_, k) => new Float32Array(480).fill(k / 1000));
    return [wav([Float32Array.from([0, 0.5, -0.5, 1.5, -1, -1.5, NaN, 0.25]), new Float32Array([-0.00002])]), wav(big)];
  });
  const b = Buffer.from(small, 'base64');
  assert.equal(b.length, 44 + 2 * 9);
  assert.deepEqual([b.toString('ascii', 0, 4), b.readUInt32LE(4), b.toString('ascii', 8, 16), b.readUInt32LE(16), b.readUInt16LE(20),
    b.readUInt16LE(22), b.readUInt32LE(24), b.readUInt32LE(28), b.readUInt16LE(32), b.readUInt16LE(34), b.toString('ascii', 36, 40), b.readUInt32LE(40)],
  ['RIFF', 36 + 18, 'WAVEfmt ', 16, 1, 1, 16000, 32000, 2, 16, 'data', 18]);
  const samples = Array.from({ length: 9 }, (_, k) => b.readInt16LE(44 + 2 * k));
  assert.deepEqual(samples, [0, 16383, -16383, 32767, -32767, -32767, 0, 8191, 0]);
  const l = Buffer.from(long, 'base64');
  assert.equal(l.length, 44 + 2 * 480000);
  assert.equal(l.readInt16LE(44 + 2 * (480 * 999 + 7)), Math.trunc(Math.fround(0.999) * 32767));
});

// The microphone's life: each request waits for the test to answer it; silent() is a quiet stream.
async function timed(mode = 'hold') {
  const page = await openPage(browser, {
    clock: true,
    init: () => {
      window.requests = [];
      window.stopped = 0;
      navigator.mediaDevices.getUserMedia = () => new Promise((resolve, reject) => window.requests.push({ resolve, reject }));
      window.silent = () => new AudioContext().createMediaStreamDestination().stream;
    },
  });
  await page.evaluate(m => { window.host.mode = m; }, mode);
  // Past the start sound's quiet time.
  await page.clock.fastForward(8000);
  return page;
}
const state = page => page.evaluate(() => [window.requests.length, !!mic, micBusy]);

test('the need must last 2.5 s to open, and its end 8 s to close, only in a silence', async () => {
  const page = await timed();
  await page.evaluate(() => { visible = true; micSync(); });
  await page.clock.fastForward(2000);
  await page.evaluate(() => { visible = false; micSync(); });
  await page.clock.fastForward(12000);
  assert.deepEqual(await state(page), [0, false, false], 'a need that flips never opens');

  await page.evaluate(() => { visible = true; micSync(); });
  await page.clock.fastForward(2400);
  assert.equal((await state(page))[0], 0);
  await page.clock.fastForward(200);
  assert.equal((await state(page))[0], 1);
  await page.evaluate(() => window.requests[0].resolve(window.silent()));
  await waitFor(page, () => !!mic);
  assert.ok((await logs(page)).some(l => /^Micro ouvert : .+, \{.*\}$/.test(l)));

  await page.evaluate(() => { visible = false; micSync(); });
  await page.clock.fastForward(7000);
  assert.equal(await page.evaluate(() => !!mic), true, 'still open 7 s after the need ended');
  await page.evaluate(() => Object.defineProperty(answer, 'paused', { value: false, configurable: true }));
  await page.clock.fastForward(3000);
  assert.equal(await page.evaluate(() => !!mic), true, 'not closed while the agent speaks');
  await page.evaluate(() => { delete answer.paused; });
  await page.clock.fastForward(400);
  assert.equal(await page.evaluate(() => !!mic), false);
  assert.ok((await logs(page)).includes('Micro fermé.'));
});

test('failures: a hung request, its late answer, a refusal after a device change, and a track that ends', async () => {
  const page = await timed();
  await page.evaluate(() => { visible = true; micSync(); });
  await page.clock.fastForward(2600);
  await page.clock.fastForward(5000);
  await waitFor(page, () => !micBusy);
  assert.ok((await logs(page)).includes('Micro indisponible : TimeoutError pas de réponse après 5 s'));
  const warning = "act:Le micro n'est pas disponible. Vous pouvez écrire votre question ici, avec la touche C.";
  assert.deepEqual(await page.evaluate(() => chat.map(e => `${e.who}:${e.text}`)), [warning]);
  assert.equal(await page.textContent('#toast'), "Le micro n'est pas disponible");
  assert.ok((await page.evaluate(() => window.host.speech.map(s => s.text))).includes("Le micro n'est pas disponible. Vous pouvez écrire vos questions avec la touche C."));

  // The late answer is closed at once.
  await page.evaluate(() => {
    const stream = window.silent();
    stream.getTracks()[0].addEventListener('ended', () => {});
    const stop = stream.getTracks()[0].stop.bind(stream.getTracks()[0]);
    stream.getTracks()[0].stop = () => { window.stopped++; stop(); };
    window.requests[0].resolve(stream);
  });
  await waitFor(page, () => window.stopped === 1);
  assert.ok((await logs(page)).includes('Le micro a répondu trop tard : il est refermé.'));

  // No new attempt until the devices change; a refusal then is logged, not told again.
  await page.clock.fastForward(3000);
  assert.equal((await state(page))[0], 1);
  await page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
  await page.clock.fastForward(1000);
  assert.equal((await state(page))[0], 2);
  await page.evaluate(() => window.requests[1].reject(new DOMException('Permission denied', 'NotAllowedError')));
  await waitFor(page, () => !micBusy);
  assert.ok((await logs(page)).includes('Micro indisponible : NotAllowedError Permission denied'));
  assert.equal(await page.evaluate(() => chat.length), 1);

  // A device that goes away closes the microphone; the next check opens the default one.
  await page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
  await page.clock.fastForward(1000);
  await page.evaluate(() => window.requests[2].resolve(window.silent()));
  await waitFor(page, () => !!mic);
  await page.evaluate(() => mic.stream.getAudioTracks()[0].dispatchEvent(new Event('ended')));
  assert.equal(await page.evaluate(() => mic), null);
  await page.clock.fastForward(1000);
  assert.equal((await state(page))[0], 4);
});

// The reader shown while its reading plays: the microphone's opening holds the reading, and the
// microphone is then granted.
async function heldByOpening() {
  const page = await timed('audio');
  await page.evaluate(clip => { window.host.clips = [clip]; }, LONG);
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Premier morceau.' }] });
  await page.evaluate(() => { visible = true; micSync(); });
  await page.clock.fastForward(700);
  await waitFor(page, () => playing && !audio.paused);
  await page.clock.fastForward(1900);
  assert.deepEqual(await page.evaluate(() => [playing, heldByWindow, window.requests.length]), [false, true, 1]);
  await page.evaluate(() => window.requests[0].resolve(window.silent()));
  await waitFor(page, () => !!mic);
  return page;
}

test('opening while only the reading plays holds it, and it goes on once the microphone is settled', async () => {
  const page = await heldByOpening();
  await page.clock.fastForward(700);
  await waitFor(page, () => playing);
  assert.equal(await page.evaluate(() => heldByWindow), false);
});

test('words heard while the opening holds the reading interrupt it: it waits for the exchange', async () => {
  const page = await heldByOpening();
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await page.evaluate(([loud, quiet]) => {
    const frame = level => Float32Array.from({ length: 480 }, (_, j) => (j % 2 ? level : -level));
    for (let k = 0; k < 12; k++) vad(frame(loud));
    for (let k = 0; k < 20; k++) vad(frame(quiet));
  }, [LOUD, QUIET]);
  await page.clock.fastForward(700);
  assert.deepEqual(await page.evaluate(() => [playing, audio.paused, heldByWindow, interrupted]), [false, true, false, true],
    'the reading stays paused after the microphone settles');
  const question = JSON.parse((await asks(page)).find(m => m.startsWith('ask:')).slice(4));
  assert.equal(question.state.held, true, 'the agent is told the reading waits');
});
