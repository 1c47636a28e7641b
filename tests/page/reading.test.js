'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SETTINGS = { theme: 'braise', rate: 7, avatar: 100, avatarRange: [60, 200], voices: [], voice: null, keyEnd: 'abcd' };

// Records every clip of the reading audio as it starts and as it ends, with what had been asked
// for by then.
async function record(page) {
  await page.evaluate(() => {
    window.rec = { playing: [], ended: [], announceEnded: 0 };
    audio.addEventListener('playing', () => window.rec.playing.push({ key: audioKey, at: performance.now(), asked: window.host.speech.map(r => r.text) }));
    audio.addEventListener('ended', () => window.rec.ended.push({ key: audioKey, rate: audio.playbackRate, time: audio.currentTime, duration: audio.duration }));
    announce.addEventListener('ended', () => { window.rec.announceEnded = performance.now(); });
  });
}

const pillIs = (page, text) => waitFor(page, t => document.getElementById('stateText').textContent === t, text);

test('a document is shown while it is prepared, then read piece by piece to its end', async () => {
  const page = await openPage(browser);
  // No microphone: holding the reading to open one may restart a piece, and this test counts them.
  await page.evaluate(() => { micError = true; });
  await call(page, 'reader.settings', SETTINGS, null);
  await record(page);

  await call(page, 'reader.start', 'rapport.pdf');
  assert.equal(await page.textContent('#name'), 'rapport.pdf');
  assert.equal(await page.isVisible('#loading'), true);
  assert.equal(await page.textContent('#statusText'), 'Document reçu');
  assert.equal(await page.locator('#toc li.skeleton').count(), 3);
  await call(page, 'reader.event', { type: 'status', text: 'Je lis le document…' });
  assert.equal(await page.textContent('#statusText'), 'Je lis le document');
  assert.equal(await page.isVisible('#state'), false, 'no pill without sections');

  // The announcement plays first; the reading starts once it has ended.
  // A short clip can start and end between two polls: wait for it to have played, not to be playing.
  await waitFor(page, () => !announce.paused || announce.played.length > 0);
  await call(page, 'reader.event', { type: 'sections', items: [
    { titre: 'Premier chapitre', texte: 'Une phrase courte. Une autre phrase.\n\n  Un second paragraphe.' },
  ] });
  assert.deepEqual(await page.locator('#toc li:not(.skeleton)').allTextContents(), ['1Premier chapitre']);
  assert.equal(await page.locator('#toc li.skeleton').count(), 3);

  // The last received piece ends before the rest of the document: the reading waits.
  await pillIs(page, 'La suite arrive');
  assert.equal(await page.textContent('#toast'), 'La suite arrive…');
  assert.ok((await posted(page)).includes("log:Attente : la suite du document n'est pas prête."));
  assert.equal(await page.textContent('#where'), 'Chapitre 1');

  await call(page, 'reader.event', { type: 'sections', items: [
    { titre: 'Deuxième', texte: 'La fin du texte.' },
    { titre: 'Troisième', texte: 'Encore un mot.' },
  ] });
  await pillIs(page, 'En lecture');
  await call(page, 'reader.event', { type: 'done' });
  assert.equal(await page.locator('#toc li.skeleton').count(), 0);
  assert.deepEqual(await page.locator('#toc .t').allTextContents(), ['Premier chapitre', 'Deuxième', 'Troisième']);

  await waitFor(page, () => window.host.posted.includes('log:Fin du document.'));
  await pillIs(page, 'Fin du document');
  await waitFor(page, () => window.host.speech.some(r => r.text === 'Fin du document.'));
  assert.equal(await page.textContent('#where'), 'Chapitre 3 sur 3');
  assert.equal(await page.$eval('#bar .fill', el => el.style.width), '100%');

  const rec = await page.evaluate(() => window.rec);
  const order = ['0:0', '0:1', '0:2', '1:0', '1:1', '2:0', '2:1'];
  const texts = ['Premier chapitre.', 'Une phrase courte. Une autre phrase.', 'Un second paragraphe.',
    'Deuxième.', 'La fin du texte.', 'Troisième.', 'Encore un mot.'];
  assert.deepEqual(rec.ended.map(e => e.key), order);
  assert.deepEqual(rec.playing.map(e => e.key), order);
  assert.ok(rec.playing[0].at >= rec.announceEnded && rec.announceEnded > 0, 'the reading waits for the announcement');
  for (const e of rec.ended) {
    assert.equal(e.rate, 2, `${e.key} at the chosen rate`);
    assert.ok(e.duration > 0.2 && Math.abs(e.time - e.duration) < 0.05, `${e.key} played to its end: ${e.time} of ${e.duration}`);
  }
  // When a piece starts, the two after it (among those received) have been asked for already.
  rec.playing.forEach((e, k) => {
    const received = k < 3 ? 3 : texts.length;
    for (const ahead of texts.slice(k + 1, Math.min(k + 3, received))) {
      assert.ok(e.asked.includes(ahead), `${ahead} asked before ${e.key} plays`);
    }
  });
  // Each piece is asked for once: the clips are kept for the document.
  const asked = await page.evaluate(() => window.host.speech.map(r => r.text));
  for (const text of texts) assert.equal(asked.filter(t => t === text).length, 1, text);
  assert.match(asked[0], /^Document reçu : rapport\.pdf\. Je le prépare, la lecture commence dans quelques secondes\./);
  assert.deepEqual(page.errors, []);
});

test('a piece whose speech fails pauses with a toast, and the next try asks again', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  await record(page);
  await page.evaluate(() => { window.host.failing = ['Deuxième phrase']; });
  await call(page, 'reader.start', 'notes.txt');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Notes', texte: 'Première phrase.\n\nDeuxième phrase.' }] });
  await call(page, 'reader.event', { type: 'done' });

  await waitFor(page, () => window.host.posted.some(m => m.startsWith('log:Voix indisponible')));
  assert.ok((await posted(page)).includes("log:Voix indisponible, lecture en pause : Mistral n'a pas répondu."));
  assert.equal(await page.textContent('#toast'), "Mistral n'a pas répondu.");
  assert.equal(await page.getAttribute('#toast', 'class'), 'show c-close');
  await pillIs(page, 'En pause');
  assert.equal(await page.isVisible('#reading'), true);
  assert.equal(await page.textContent('#text .piece.now'), 'Deuxième phrase. ');
  assert.equal(await page.evaluate(() => clips.has('0:2')), false, 'the failed request is forgotten');

  const before = await page.evaluate(() => window.host.speech.filter(r => r.text === 'Deuxième phrase.').length);
  await page.evaluate(() => { window.host.failing = []; toggle(); });
  await waitFor(page, () => window.rec.ended.some(e => e.key === '0:2'));
  const after = await page.evaluate(() => window.host.speech.filter(r => r.text === 'Deuxième phrase.').length);
  assert.equal(after, before + 1);
  await waitFor(page, () => window.host.posted.includes('log:Fin du document.'));
});

test('the mini player shows the place, the section and the document', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'cours.docx');
  await call(page, 'lirelle.mini', true);
  assert.equal(await page.textContent('#miniTitle'), 'Document reçu');
  assert.equal(await page.textContent('#miniName'), 'cours.docx');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Leçon un', texte: 'Texte.' }] });
  await page.evaluate(() => miniSync());
  assert.equal(await page.textContent('#miniTitle'), 'Leçon un');
  assert.equal(await page.textContent('#miniWhere'), 'Chapitre 1');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('mini')), true);
  assert.equal(await page.isVisible('#mini'), true);
  assert.equal(await page.isVisible('#header'), false);
  await call(page, 'lirelle.mini', false);
  assert.equal(await page.isVisible('#mini'), false);
  assert.equal(await page.isVisible('#header'), true);
});

test('the announcement of a new document names it only when it has a name', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  for (const [name, heard] of [['', 'Document reçu. Je le prépare'], ['notes.txt', 'Document reçu : notes.txt. Je le prépare']]) {
    await call(page, 'reader.start', name);
    const said = await page.evaluate(() => window.host.speech.at(-1).text);
    assert.ok(said.startsWith(heard), said);
  }
  assert.equal(await page.textContent('#name'), 'notes.txt');
});

test('the pill says what is happening: the preparation while the announcement plays, the end after the last piece', async () => {
  const page = await openPage(browser);
  // Every text the pill shows, kept: a short piece can be over before a check of the pill comes.
  // No microphone, whose opening would hold the reading in between.
  await page.evaluate(() => {
    micError = true;
    window.pills = [];
    const pill = document.getElementById('stateText');
    new MutationObserver(() => window.pills.push(pill.textContent)).observe(pill, { childList: true, characterData: true, subtree: true });
  });
  const pillsFrom = async (from, last) => {
    await waitFor(page, ([from, last]) => window.pills.slice(from).includes(last), [from, last]);
    return page.evaluate(from => window.pills.slice(from), from);
  };
  await call(page, 'reader.settings', SETTINGS, null);
  // The announcement lasts until the test lets it end.
  await page.evaluate(() => { window.host.mode = 'hold'; announce.loop = true; });
  await call(page, 'reader.start', 'notes.txt');
  await page.evaluate(() => { const r = window.host.held.shift(); window.host.answer(r.id, r.text); });
  await waitFor(page, () => !announce.paused);
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Notes', texte: 'Une phrase.' }] });
  await call(page, 'reader.event', { type: 'done' });
  assert.equal(await page.isVisible('#loading'), true);
  assert.equal(await page.textContent('#stateText'), 'Préparation');
  const released = await page.evaluate(() => {
    window.host.mode = 'audio';
    announce.loop = false;
    for (const r of window.host.held.splice(0)) window.host.answer(r.id, r.text);
    return window.pills.length;
  });
  const read = await pillsFrom(released, 'Fin du document');
  assert.ok(read.indexOf('En lecture') >= 0 && read.indexOf('En lecture') < read.lastIndexOf('Fin du document'), JSON.stringify(read));
  const back = await page.evaluate(() => { go(-1); return window.pills.length; });
  await pillsFrom(back, 'En lecture');
});
