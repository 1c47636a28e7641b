'use strict';
// The window's life: the program closes the reader to the bubble, reduces it to the mini player
// and opens it again. The page's clock is faked to step over the start sound and the window
// sounds' silence without waiting for them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, waitFor, CLIPS } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function readingPage() {
  const page = await openPage(browser, { clock: true });
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Premier.' }] });
  await waitFor(page, () => playing);
  return page;
}
const pill = page => page.textContent('#stateText');
// The microphone may open right after the window's silence and hold the reading a moment: the
// clock moves on in small steps, each leaving the page's real-time work room to finish.
async function untilPlaying(page) {
  for (let k = 0; k < 30 && !(await page.evaluate(() => playing)); k++) {
    await new Promise(r => setTimeout(r, 50));
    await page.clock.fastForward(100);
  }
  await waitFor(page, () => playing);
}

test('closed to the bubble while reading, the reading goes on when the reader shows again after the page\'s start', async () => {
  const page = await readingPage();
  await call(page, 'lirelle.pause');
  assert.deepEqual(await page.evaluate(() => [playing, visible, resumeOnOpen]), [false, false, true]);

  await page.clock.fastForward(7000);
  assert.equal(await page.evaluate(() => booting), false);
  await call(page, 'lirelle.opening');
  await call(page, 'lirelle.opened');
  assert.equal(await page.evaluate(() => visible), true);
  assert.equal(await pill(page), 'En pause', 'the reading waits for the window sound and its silence');
  await page.clock.fastForward(3400);
  await untilPlaying(page);
  assert.equal(await pill(page), 'En lecture');
  assert.equal(await page.evaluate(() => resumeOnOpen), false);
});

test('during the page\'s start the reader opens without a window sound, and the reading goes on at once', async () => {
  const page = await readingPage();
  assert.equal(await page.evaluate(() => booting), true);
  await call(page, 'lirelle.pause');
  await call(page, 'lirelle.opened');
  await waitFor(page, () => playing);
});

test('a reading paused by the user stays paused when the reader shows again', async () => {
  const page = await readingPage();
  await page.evaluate(() => pause());
  await call(page, 'lirelle.pause');
  assert.equal(await page.evaluate(() => resumeOnOpen), false);
  await page.clock.fastForward(7000);
  await call(page, 'lirelle.opened');
  await page.clock.fastForward(3400);
  assert.equal(await page.evaluate(() => playing), false);
});

test('the reduce button holds the reading through its sound; a newer window sound cancels that', async () => {
  const page = await readingPage();
  await page.clock.fastForward(7000);
  await page.click('#minimize');
  assert.ok((await page.evaluate(() => window.host.posted)).includes('minimize'));
  assert.deepEqual(await page.evaluate(() => [playing, heldByWindow]), [false, true]);
  await page.clock.fastForward(3400);
  await untilPlaying(page);

  await page.click('#minimize');
  await page.clock.fastForward(1000);
  await call(page, 'lirelle.pause');
  await page.clock.fastForward(3400);
  assert.equal(await page.evaluate(() => playing), false);
  assert.equal(await page.evaluate(() => resumeOnOpen), true, 'it goes on at the next opening instead');
});

test('an announcement whose sound never ends is cut off at its longest time', async () => {
  const page = await openPage(browser, { clock: true });
  await page.evaluate(() => {
    window.host.mode = 'hold';
    visible = true;
    // An output that accepts the sound and never plays it to its end.
    announce.play = () => Promise.resolve();
    window.said = false;
    window.after = false;
    say('Vingt-quatre caractères.').then(() => { window.said = true; });
  });
  const [request] = await page.evaluate(() => window.host.held);
  await call(page, 'reader.audio', request.id, CLIPS[0]);
  await page.evaluate(() => { announce.pause = () => {}; Object.defineProperty(announce, 'paused', { value: false }); afterAnnounce(() => { window.after = true; }); });
  // 24 characters at rate 1: 24 / 12 + 3 = 5 s.
  await page.clock.fastForward(4900);
  assert.deepEqual(await page.evaluate(() => [window.said, window.after]), [false, false]);
  await page.clock.fastForward(200);
  await waitFor(page, () => window.said && window.after);
  assert.ok((await page.evaluate(() => window.host.posted)).includes('log:Annonce sans fin après 5 s (sortie son bloquée ?) : la suite continue.'));
});

test('an announcement is dropped when the reading starts before its speech arrives', async () => {
  const page = await openPage(browser, { clock: true });
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Texte.' }] });
  await waitFor(page, () => playing);
  const [announcement] = await page.evaluate(() => window.host.held);
  assert.match(announcement.text, /^Document reçu/);
  await call(page, 'reader.audio', announcement.id, CLIPS[0]);
  assert.equal(await page.evaluate(() => announce.getAttribute('src')), null, 'the reading goes first');
});

test('the pauses between pieces: 350 ms after the title, 60 ms in a paragraph, 900 ms to a new section', async () => {
  const page = await openPage(browser, { clock: true });
  await page.evaluate(() => { window.host.mode = 'hold'; });
  const sentence = 'Une phrase assez longue pour remplir la moitié d\'un morceau. '.repeat(5);
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: sentence + sentence }, { titre: 'Deux', texte: 'Fin.' }] });
  await waitFor(page, () => playing);
  assert.equal(await page.evaluate(() => doc.sections[0].pieces.length), 3);
  for (const [from, gap, to] of [['0:0', 350, '0:1'], ['0:1', 60, '0:2'], ['0:2', 900, '1:0']]) {
    // The clip of the current piece has ended.
    const at = await page.evaluate(() => { advance(token); return `${cur.s}:${cur.i}`; });
    assert.equal(at, from);
    await page.clock.fastForward(gap - 5);
    assert.equal(await page.evaluate(() => `${cur.s}:${cur.i}`), from, `${from} still ${gap - 5} ms on`);
    await page.clock.fastForward(10);
    assert.equal(await page.evaluate(() => `${cur.s}:${cur.i}`), to, `${to} after ${gap} ms`);
  }
  // A stale end (an older token) does nothing.
  await page.evaluate(() => advance(token - 1));
  await page.clock.fastForward(1000);
  assert.equal(await page.evaluate(() => `${cur.s}:${cur.i}`), '1:0');
});

test('a reading that waits for the rest of the document ends with "done"', async () => {
  const page = await openPage(browser, { clock: true });
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Seul.' }] });
  await waitFor(page, () => playing);
  await page.evaluate(() => advance(token));
  await page.clock.fastForward(400);
  await page.evaluate(() => advance(token));
  assert.deepEqual(await page.evaluate(() => [playing, waiting, $('stateText').textContent]), [false, true, 'La suite arrive']);
  await call(page, 'reader.event', { type: 'done' });
  assert.deepEqual(await page.evaluate(() => [playing, waiting, $('stateText').textContent]), [false, false, 'En pause']);
  assert.ok((await page.evaluate(() => window.host.posted)).includes('log:Fin du document.'));
  await page.clock.fastForward(600);
  assert.ok(await page.evaluate(() => window.host.speech.some(r => r.text === 'Fin du document.')));
});
