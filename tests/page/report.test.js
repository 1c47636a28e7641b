'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const ASK = "Décrivez en détail le problème que vous avez rencontré : ce que vous faisiez, et ce qui s'est passé. Quand vous avez fini, appuyez sur R, ou ne parlez plus pendant quelques secondes.";
const NO_MIC = "Le micro n'est pas disponible. Je prépare un e-mail au support informatique, avec les journaux de l'application. Écrivez votre problème dans l'e-mail, puis cliquez sur Envoyer.";
const UNHEARD = "Je n'ai rien entendu. Je prépare un e-mail au support informatique, avec les journaux de l'application. Écrivez votre problème dans l'e-mail, puis cliquez sur Envoyer.";
const THANKS = "Merci. Je prépare un e-mail au support informatique, avec la description de votre problème et les journaux de l'application. Vous n'aurez plus qu'à cliquer sur Envoyer, et il partira au support.";

// Sample j of frame k, the same on both sides, so that the order of the frames shows in the WAV.
const sample = (k, j) => ((k * 7 + j) % 200 - 100) / 100;

// The recording as it must reach the program: the 44-byte header, then every sample.
function expectedWav(count) {
  const n = count * 480;
  const bytes = Buffer.alloc(44 + 2 * n);
  bytes.write('RIFF', 0, 'ascii');
  bytes.writeUInt32LE(36 + 2 * n, 4);
  bytes.write('WAVEfmt ', 8, 'ascii');
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(16000, 24);
  bytes.writeUInt32LE(32000, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36, 'ascii');
  bytes.writeUInt32LE(2 * n, 40);
  for (let k = 0; k < count; k++) {
    for (let j = 0; j < 480; j++) bytes.writeInt16LE(Math.trunc(Math.max(-1, Math.min(1, sample(k, j))) * 32767), 44 + 2 * (k * 480 + j));
  }
  return bytes;
}

// The reader shown, with a microphone that the page takes as open, or one whose opening failed.
// Toasts are recorded.
async function reportPage({ microphone = true } = {}) {
  const page = await openPage(browser);
  await page.evaluate(open => {
    window.toasts = [];
    const shown = toast;
    window.toast = (text, color, ms) => { window.toasts.push([text, color, ms]); return shown(text, color, ms); };
    // Without a worklet no frame comes by itself: the test feeds them.
    if (open) mic = { stream: { getTracks: () => [] }, ctx: { close: () => Promise.resolve() } };
    else micError = true;
    window.lirelle.opened();
  }, microphone);
  return page;
}
const supports = async page => (await posted(page)).filter(m => m.startsWith('support:'));
const logs = async page => (await posted(page)).filter(m => m.startsWith('log:Signalement')).map(m => m.slice(4));
const said = page => page.evaluate(() => window.host.speech.map(r => r.text));
// A footer action, as its key or its click runs it.
const run = (page, action) => page.evaluate(a => run(a), action);
const listening = page => waitFor(page, () => report && report.listening);

// Feeds frames k = from, from + 1, ... until the report ends or `count` were fed, loud where
// loud(k) says so. Returns how many were fed.
function feed(page, from, count, loud) {
  const flags = Array.from({ length: count }, (_, n) => loud(from + n));
  return page.evaluate(([from, flags]) => {
    let fed = 0;
    while (fed < flags.length && report && report.listening) {
      const k = from + fed;
      const pcm = new Float32Array(480);
      for (let j = 0; j < 480; j++) pcm[j] = ((k * 7 + j) % 200 - 100) / 100;  // sample(k, j)
      reportFrame(pcm, flags[fed]);
      fed++;
    }
    return fed;
  }, [from, flags]);
}

test('with the microphone closed R prepares the mail at once, without a recording', async () => {
  const page = await reportPage({ microphone: false });
  await run(page, 'support');
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('support:')));
  assert.deepEqual(await supports(page), ['support:{"audio":null}']);
  assert.ok((await said(page)).includes(NO_MIC));
  assert.ok(!(await said(page)).includes(ASK));
  assert.deepEqual((await page.evaluate(() => window.toasts)).at(-1), ['✉ Préparation de l\'e-mail au support…', 'c-support', 8000]);
  assert.equal(await page.evaluate(() => report), null);
  assert.deepEqual(page.errors, []);
});

test('the question is said, its frames are dropped, then the listening begins', async () => {
  const page = await reportPage();
  await page.evaluate(() => { window.host.mode = 'hold'; void startReport(); });
  assert.deepEqual((await page.evaluate(() => window.toasts)).at(-1), ['🎙 Décrivez le problème', 'c-support', 6000]);
  await waitFor(page, ask => window.host.held.some(r => r.text === ask), ASK);
  // Loud frames during the question reach nobody: neither the report nor the agent.
  const loudFrames = () => { for (let k = 0; k < 30; k++) vad(new Float32Array(480).fill(0.3)); };
  await page.evaluate(loudFrames);
  assert.deepEqual(await page.evaluate(() => [report.frames.length, report.loud, report.listening, speech, talk]), [0, 0, false, null, null]);
  assert.equal(await page.evaluate(() => document.body.classList.contains('hearing')), false);
  await page.evaluate(() => { const [r] = window.host.held.splice(0); window.host.answer(r.id, r.text); });
  await listening(page);
  assert.equal(await page.evaluate(() => document.body.classList.contains('hearing')), true);
  assert.deepEqual(await logs(page), ['Signalement : écoute de la description.']);
  // Listening, the microphone's frames go to the report, and still start no exchange.
  await page.evaluate(loudFrames);
  assert.deepEqual(await page.evaluate(() => [report.frames.length, report.loud, speech, talk]), [30, 30, null, null]);
});

// Each pattern of frames and where the report ends: the frame count, and whether it carries words.
const ENDINGS = [
  { name: '8 loud frames spread over the words, then 4 s of quiet', loud: k => k >= 20 && k <= 90 && k % 10 === 0, frames: 91 + 133, words: true },
  { name: 'loud to the end of the words, then 4 s of quiet', loud: k => k < 8, frames: 8 + 133, words: true },
  { name: '7 loud frames are no words: 30 s without words', loud: k => k < 7, frames: 1000, words: false },
  { name: '30 s of quiet', loud: () => false, frames: 1000, words: false },
  { name: 'words that never pause end at 3 min', loud: k => k % 100 !== 99, frames: 6000, words: true },
];

for (const c of ENDINGS) {
  test(`the report's end: ${c.name}`, async () => {
    const page = await reportPage();
    await page.evaluate(() => { void startReport(); });
    await listening(page);
    // One frame short of the end, the report still listens.
    assert.equal(await feed(page, 0, c.frames - 1, c.loud), c.frames - 1);
    assert.equal(await page.evaluate(() => report.listening), true);
    assert.equal(await feed(page, c.frames - 1, 10, c.loud), 1);
    assert.equal(await page.evaluate(() => report), null);
    assert.equal(await page.evaluate(() => document.body.classList.contains('hearing')), false);
    await waitFor(page, () => window.host.posted.some(m => m.startsWith('support:')));
    const [message] = await supports(page);
    const { audio } = JSON.parse(message.slice('support:'.length));
    const ms = 30 * c.frames;
    assert.deepEqual(await logs(page), ['Signalement : écoute de la description.',
      `Signalement : ${ms} ms enregistrées${c.words ? '' : ', sans parole'}`]);
    assert.ok((await said(page)).includes(c.words ? THANKS : UNHEARD));
    if (!c.words) {
      assert.equal(audio, null);
    } else if (c.frames < 1000) {
      // Every frame of the listening, the silences too, in order.
      assert.ok(Buffer.from(audio, 'base64').equals(expectedWav(c.frames)));
    } else {
      assert.equal(Buffer.from(audio, 'base64').length, 44 + 2 * 480 * c.frames);
    }
    assert.equal((await supports(page)).length, 1);
    assert.deepEqual(page.errors, []);
  });
}

test('R during the question starts the listening at once; R while listening ends the words; R during the last sentence makes no second report', async () => {
  const page = await reportPage();
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await run(page, 'support');
  await waitFor(page, ask => window.host.held.some(r => r.text === ask), ASK);
  await run(page, 'support');
  assert.equal(await page.evaluate(() => report.listening), true);
  // The question's late speech is not played over the listening.
  await page.evaluate(() => { const [r] = window.host.held.splice(0); window.host.answer(r.id, r.text); });
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => announce.paused), true);
  await feed(page, 0, 30, k => k < 10);
  await run(page, 'support');
  assert.equal(await page.evaluate(() => report), null);
  await waitFor(page, thanks => window.host.held.some(r => r.text === thanks), THANKS);
  // The last sentence is being said: R again, and again, start nothing.
  await run(page, 'support');
  await run(page, 'support');
  assert.equal(await page.evaluate(() => report), null);
  assert.deepEqual(await supports(page), []);
  await page.evaluate(() => { window.host.mode = 'audio'; for (const r of window.host.held.splice(0)) window.host.answer(r.id, r.text); });
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('support:')));
  await page.waitForTimeout(300);
  const [message, ...more] = await supports(page);
  assert.deepEqual(more, []);
  assert.ok(Buffer.from(JSON.parse(message.slice(8)).audio, 'base64').equals(expectedWav(30)));
  assert.deepEqual(await logs(page), ['Signalement : écoute de la description.', 'Signalement : 900 ms enregistrées']);
  assert.equal((await said(page)).filter(t => t === ASK).length, 1);
  assert.equal(await page.evaluate(() => report), null);
});

// Ways out of a report that send no mail, each with the reason logged.
const STOPS = [
  { name: 'Space', reason: 'touche toggle', act: page => run(page, 'toggle') },
  { name: 'Escape', reason: 'touche close', act: page => run(page, 'close') },
  { name: 'lirelle.pause()', reason: 'le lecteur est fermé', act: page => page.evaluate(() => window.lirelle.pause()) },
  { name: 'the reduce button', reason: 'le lecteur est réduit', act: page => page.click('#minimize') },
  { name: 'the microphone closing', reason: 'le micro est fermé', act: page => page.evaluate(() => micOff()) },
];

for (const c of STOPS) {
  test(`${c.name} stops a listening report without a mail`, async () => {
    const page = await reportPage();
    await call(page, 'reader.start', 'doc.pdf');
    await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Premier.' }] });
    await waitFor(page, () => playing);
    await run(page, 'support');
    assert.equal(await page.evaluate(() => playing), false, 'the reading pauses for the report');
    await listening(page);
    await feed(page, 0, 20, k => k < 10);
    await c.act(page);
    assert.equal(await page.evaluate(() => report), null);
    assert.equal(await page.evaluate(() => document.body.classList.contains('hearing')), false);
    // Later frames and the end of the words send nothing.
    await page.evaluate(() => { reportFrame(new Float32Array(480), false); endReport(); });
    await page.waitForTimeout(300);
    assert.deepEqual(await supports(page), []);
    assert.deepEqual(await logs(page), ['Signalement : écoute de la description.', `Signalement annulé : ${c.reason}`]);
    assert.deepEqual(page.errors, []);
  });
}

test('the first sections arriving during a report are not read over it', async () => {
  const page = await reportPage();
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Premier.' }] });
  // R during the greeting, whose end would start the reading.
  await run(page, 'support');
  await listening(page);
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => playing), false);
  assert.ok((await said(page)).includes(ASK));
});

test('a report stopped during its question never starts listening', async () => {
  const page = await reportPage();
  await page.evaluate(() => { window.host.mode = 'hold'; void startReport(); });
  await waitFor(page, ask => window.host.held.some(r => r.text === ask), ASK);
  await page.evaluate(() => window.lirelle.pause());
  await page.evaluate(() => { window.host.mode = 'audio'; for (const r of window.host.held.splice(0)) window.host.answer(r.id, r.text); });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => report), null);
  assert.deepEqual(await logs(page), ['Signalement annulé : le lecteur est fermé']);
  assert.deepEqual(await supports(page), []);
});

test('the agent\'s signaler_probleme starts the report after its answer', async () => {
  const page = await reportPage();
  await page.evaluate(() => { const t = beginTalk(); ask(t, { text: 'Signale un problème.' }); });
  await call(page, 'reader.answerEnd', 1, [{ name: 'signaler_probleme', args: {} }], null);
  await listening(page);
  assert.equal(await page.evaluate(() => chat.at(-1).text), '✉ Signalement au support');
  assert.ok((await said(page)).includes(ASK));
  assert.equal(await page.evaluate(() => talk), null);
});

test('the text of a report\'s warning box is heard while the reader is open, and only then', async () => {
  const page = await reportPage({ microphone: false });
  const BOX = "Je n'arrive pas à préparer les logs.\ntar.exe: logs: Cannot stat";
  await call(page, 'reader.notice', BOX);
  await waitFor(page, box => window.host.speech.some(r => r.text === box), BOX);
  assert.deepEqual(await page.evaluate(() => window.toasts.at(-1).slice(0, 2)), ["Je n'arrive pas à préparer les logs.", 'c-close']);

  await page.evaluate(() => { window.lirelle.pause(); window.host.speech.length = 0; });
  await call(page, 'reader.notice', BOX);
  await page.waitForTimeout(300);
  assert.deepEqual(await said(page), []);
});

test('a reading held while the microphone opens stays paused when R starts a report', async () => {
  const page = await reportPage();
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Premier.' }, { titre: 'Deux', texte: 'Second.' }] });
  await call(page, 'reader.event', { type: 'done' });
  await waitFor(page, () => playing);
  // The microphone's opening holds the reading, as it does while the reading sounds.
  await page.evaluate(() => { pause(); heldByWindow = true; });
  await run(page, 'support');
  await page.evaluate(() => goOnAfterWindow());
  await listening(page);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => playing), false);
});
