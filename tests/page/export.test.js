'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor, CLIPS } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// Two sections of five pieces each (a title and four paragraphs): ten pieces.
const SECTIONS = ['Un', 'Deux'].map(titre => ({
  titre, texte: [1, 2, 3, 4].map(k => `Paragraphe ${k} de ${titre}.`).join('\n\n'),
}));
const PIECES = SECTIONS.flatMap(s => [s.titre + '.', ...[1, 2, 3, 4].map(k => `Paragraphe ${k} de ${s.titre}.`)]);
const B64 = CLIPS.map(url => url.slice(url.indexOf(',') + 1));

// A document in the page; hidden, the page says nothing and reads nothing, so every speech
// request is the export's.
async function documentPage({ hidden = true, done = true, hold = false } = {}) {
  const page = await openPage(browser);
  await page.evaluate(() => {
    window.toasts = [];
    const shown = toast;
    window.toast = (text, color, ms) => { window.toasts.push([text, color]); return shown(text, color, ms); };
  });
  await call(page, 'reader.start', 'lettre-mairie.pdf');
  if (hidden) await page.evaluate(() => window.lirelle.pause());
  if (hold) await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.event', { type: 'sections', items: SECTIONS });
  if (done) await call(page, 'reader.event', { type: 'done' });
  // Shown, the reading starts after the greeting; D comes while it plays.
  if (!hidden) await waitFor(page, () => playing && !audio.paused);
  return page;
}
const exportMessages = async page => (await posted(page)).filter(m => m.startsWith('export-'));
const pieceRequests = page => page.evaluate(pieces => window.host.held.filter(r => pieces.includes(r.text)), PIECES);
const answerHeld = (page, count) => page.evaluate(n => {
  for (const r of window.host.held.splice(0, n)) window.host.answer(r.id, r.text);
}, count);

test('the clips go out in reading order between export-begin and export-end, four requests at most', async () => {
  const page = await documentPage({ hold: true });
  await page.evaluate(() => { void exportAudio(); });
  for (let group = 0; group < 3; group++) {
    const size = group < 2 ? 4 : 2;
    await waitFor(page, n => window.host.held.length === n, size);
    await page.waitForTimeout(100);  // nothing more is asked while the group waits
    const asked = await pieceRequests(page);
    assert.deepEqual(asked.map(r => r.text), PIECES.slice(4 * group, 4 * group + size));
    await answerHeld(page, size);
  }
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('export-end:')));
  const speech = await page.evaluate(() => window.host.speech);
  const clipOf = text => B64[(speech.find(r => r.text === text).id - 1) % B64.length];
  assert.deepEqual(await exportMessages(page),
    ['export-begin', ...PIECES.map(t => 'export-clip:' + clipOf(t)), 'export-end:lettre-mairie.pdf']);
  // The export's own clips were not kept: the page holds no more than it did for the reading.
  assert.equal(await page.evaluate(() => clips.size), 0);
  assert.deepEqual((await page.evaluate(() => window.toasts)).filter(t => t[0].startsWith('⬇')),
    [['⬇ Export de l\'audio…', 'c-export'], ['⬇ Export de l\'audio : 40 %', 'c-export'],
      ['⬇ Export de l\'audio : 80 %', 'c-export'], ['⬇ Export de l\'audio : 100 %', 'c-export']]);
  assert.deepEqual(page.errors, []);
});

test('said aloud: the start, each quarter reached in its turn, never 100, then the result', async () => {
  const page = await documentPage({ hidden: false });
  await page.evaluate(() => { void exportAudio(); });
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('export-end:')));
  await page.evaluate(() => exportVoice);
  let said = (await page.evaluate(() => window.host.speech.map(r => r.text))).filter(t => /xport/.test(t));
  // 25 % was passed by 75 % before the first sentence had ended, so only 75 % is said.
  assert.deepEqual(said, ['J\'exporte l\'audio du document en MP3, dans le dossier Téléchargements. Je vous préviens à chaque quart.',
    'Export à 75 pour cent.']);
  await call(page, 'reader.exported', null);
  await page.evaluate(() => exportVoice);
  said = (await page.evaluate(() => window.host.speech.map(r => r.text))).filter(t => /xport/.test(t));
  assert.equal(said.at(-1), 'L\'export est terminé. Le fichier MP3 est dans le dossier Téléchargements.');
  assert.equal(await page.evaluate(() => exporting), null);
});

test('when the export goes slower than its voice, each quarter is said once', async () => {
  const page = await documentPage({ hidden: false });
  await page.evaluate(() => { window.host.mode = 'hold'; void exportAudio(); });
  // Only the greeting and the first group are answered until the first quarter is asked for.
  await waitFor(page, first => {
    const held = window.host.held;
    for (let k = held.length - 1; k >= 0; k--) {
      if (first.includes(held[k].text) || held[k].text.startsWith('J\'exporte')) {
        const [r] = held.splice(k, 1);
        window.host.answer(r.id, r.text);
      }
    }
    return held.some(r => r.text === 'Export à 25 pour cent.');
  }, PIECES.slice(0, 4));
  await page.evaluate(() => { window.host.mode = 'audio'; });
  await answerHeld(page, 20);
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('export-end:')));
  await page.evaluate(() => exportVoice);
  const said = (await page.evaluate(() => window.host.speech.map(r => r.text))).filter(t => /^Export à/.test(t));
  assert.deepEqual(said, ['Export à 25 pour cent.', 'Export à 75 pour cent.']);
});

test('a document whose preparation failed is not waited for', async () => {
  const page = await documentPage({ done: false });
  await page.evaluate(() => { void exportAudio(); });
  await call(page, 'reader.event', { type: 'error', text: 'Mistral a refusé.\nstatus 500' });
  await waitFor(page, () => window.host.posted.includes('log:Export MP3 échoué : la préparation du document a échoué'));
  assert.deepEqual(await exportMessages(page), []);
});

test('D before the document is done waits for it; D twice makes one export', async () => {
  const page = await documentPage({ done: false });
  await page.evaluate(() => { void exportAudio(); void exportAudio(); });
  await page.waitForTimeout(1200);
  assert.deepEqual(await exportMessages(page), []);
  await call(page, 'reader.event', { type: 'done' });
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('export-end:')));
  await page.evaluate(() => { void exportAudio(); });
  await page.waitForTimeout(700);
  const messages = await exportMessages(page);
  assert.equal(messages.filter(m => m === 'export-begin').length, 1);
  assert.equal(messages.length, PIECES.length + 2);
});

test('a piece whose speech fails ends the export without export-end, and D may try again', async () => {
  const page = await documentPage({ hidden: false });
  await page.evaluate(() => { window.host.failing = ['Paragraphe 2 de Deux']; void exportAudio(); });
  await waitFor(page, () => window.host.posted.includes('log:Export MP3 échoué : Mistral n\'a pas répondu.'));
  await page.evaluate(() => exportVoice);
  const messages = await exportMessages(page);
  assert.deepEqual(messages.slice(0, 1), ['export-begin']);
  assert.equal(messages.length, 1 + 4, 'the first group only');
  assert.ok(!messages.some(m => m.startsWith('export-end:')));
  assert.deepEqual((await page.evaluate(() => window.toasts)).at(-1), ['L\'export de l\'audio a échoué.', 'c-close']);
  const said = (await page.evaluate(() => window.host.speech.map(r => r.text))).filter(t => /xport/.test(t));
  assert.equal(said.at(-1), 'L\'export de l\'audio a échoué. Appuyez sur D pour essayer encore.');
  assert.equal(await page.evaluate(() => exporting), null);
  // The failed piece is asked again by the next export.
  await page.evaluate(() => { window.host.failing = []; void exportAudio(); });
  await waitFor(page, () => window.host.posted.some(m => m.startsWith('export-end:')));
});

test('a new document during the export ends it without a word', async () => {
  const page = await documentPage({ hold: true });
  await page.evaluate(() => { void exportAudio(); });
  await waitFor(page, () => window.host.held.length === 4);
  await answerHeld(page, 4);
  await waitFor(page, () => window.host.held.length === 4);
  await call(page, 'reader.start', 'autre.pdf');
  await page.evaluate(() => { window.host.mode = 'audio'; });
  await answerHeld(page, 4);
  await page.waitForTimeout(600);
  const messages = await exportMessages(page);
  assert.equal(messages.length, 1 + 4, 'export-begin and the first group only');
  const all = await posted(page);
  assert.ok(!all.some(m => m.startsWith('log:Export MP3')));
  assert.ok(!(await page.evaluate(() => window.host.speech.map(r => r.text))).some(t => /xport/.test(t)));
  // The new document is exported at once when asked.
  await call(page, 'reader.event', { type: 'sections', items: SECTIONS.slice(0, 1) });
  await call(page, 'reader.event', { type: 'done' });
  await page.evaluate(() => { void exportAudio(); });
  await waitFor(page, () => window.host.posted.includes('export-end:autre.pdf'));
});
