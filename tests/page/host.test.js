'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SETTINGS = { theme: 'foret', rate: 4, avatar: 150, avatarRange: [60, 200], keyEnd: 'wxyz', voice: 'v1',
  voices: [{ id: 'v1', name: 'Marie' }, { id: 'v2', name: 'Paul' }] };
const THREE = [
  { titre: 'Un', texte: 'Premier.' },
  { titre: 'Deux', texte: 'Second.' },
  { titre: 'Trois', texte: 'Dernier.' },
];

// A document of three sections whose speech requests stay open, so each move is seen in place.
async function held(page, done) {
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: THREE });
  if (done) await call(page, 'reader.event', { type: 'done' });
  await waitFor(page, () => playing);
}
const asked = page => page.evaluate(() => window.host.speech.map(r => r.text));
const place = page => page.evaluate(() => [cur.s, cur.i, playing, shown]);

test('chapter moves at both ends and in between', async () => {
  const page = await openPage(browser);
  await held(page, true);
  await page.evaluate(() => go(-1));
  assert.deepEqual(await place(page), [0, 0, true, 0], 'before the first: read it again from its title');
  await page.evaluate(() => { go(1); go(1); });
  assert.deepEqual(await place(page), [2, 0, true, 2]);
  assert.equal(await page.textContent('#title'), 'Trois');
  assert.equal(await page.getAttribute('#readingBody', 'class'), 'enter-next');
  await page.evaluate(() => go(1));
  assert.deepEqual(await place(page), [2, 0, false, 2], 'past the last: pause');
  await waitFor(page, () => window.host.speech.some(r => r.text === "C'est le dernier chapitre."));
  await page.evaluate(() => go(-1));
  assert.deepEqual(await place(page), [1, 0, true, 1]);
  assert.equal(await page.getAttribute('#readingBody', 'class'), 'enter-prev');
  assert.equal(await page.textContent('#toc li.now .t'), 'Deux');
  assert.equal(await page.getAttribute('#toc li.now button', 'aria-current'), 'true');
});

test('past the last section of an unfinished document the page says the rest is not ready', async () => {
  const page = await openPage(browser);
  await held(page, false);
  await page.evaluate(() => { go(1); go(1); go(1); });
  await waitFor(page, () => window.host.speech.some(r => r.text === "La suite n'est pas encore prête."));
  assert.equal(await page.textContent('#stateText'), 'En pause');
});

test('a click in the table of contents reads that section from its title', async () => {
  const page = await openPage(browser);
  await held(page, true);
  await page.click('#toc li:nth-child(3) button');
  assert.deepEqual(await place(page), [2, 0, true, 2]);
  await page.click('#toc li:nth-child(1) button');
  assert.deepEqual(await place(page), [0, 0, true, 0]);
  assert.equal(await page.getAttribute('#readingBody', 'class'), 'enter-prev');
});

test('sections that arrive while the settings are open are shown, not read', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await page.evaluate(() => showSettings());
  await call(page, 'reader.event', { type: 'sections', items: THREE });
  assert.equal(await page.isVisible('#reading'), true);
  assert.equal(await page.textContent('#title'), 'Un');
  assert.equal(await page.evaluate(() => playing), false);
  assert.ok(!(await asked(page)).includes('Un.'), 'no piece asked for');
  assert.equal(await page.textContent('#stateText'), 'En pause');
});

test('answers for requests that are not pending are ignored', async () => {
  const page = await openPage(browser);
  await held(page, true);
  await call(page, 'reader.audio', 999, 'data:audio/mpeg;base64,AAAA');
  await call(page, 'reader.audioError', 998, 'non');
  const ids = await page.evaluate(() => window.host.held.map(r => r.id));
  // Each pending request is settled once: a second answer for the same id changes nothing.
  await call(page, 'reader.audioError', ids[0], 'Première réponse');
  await call(page, 'reader.audio', ids[0], 'data:audio/mpeg;base64,AAAA');
  assert.equal(await page.evaluate(() => pending.size), ids.length - 1);
  assert.deepEqual(page.errors, []);
});

test('the program\'s settings: theme, rate, avatar and the key line', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'foret');
  assert.equal(await page.evaluate(() => rateIndex), 4);
  assert.equal(await page.textContent('#speedValue'), '1,25×');
  assert.equal(await page.inputValue('#avatarSize'), '150');
  assert.equal(await page.textContent('#avatarValue'), '150 %');
  assert.equal(await page.textContent('#keyState'), 'Une clé est enregistrée : elle se termine par « wxyz ».');
  await call(page, 'reader.settings', { ...SETTINGS, rate: 1.5, keyEnd: null, theme: 'braise' }, null);
  assert.equal(await page.evaluate(() => rateIndex), 4, 'a rate that is not an integer is ignored');
  assert.equal(await page.textContent('#keyState'), "Aucune clé n'est enregistrée. La lecture des documents en a besoin.");
  assert.equal(await page.getAttribute('html', 'data-theme'), 'braise');
});

test('a saved key or voice is taken from its answer; an error keeps the field', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  await held(page, true);
  await page.evaluate(() => showSettings());
  await call(page, 'reader.settings', SETTINGS, null);
  await page.fill('#key', 'une-cle-refusee');
  await page.evaluate(() => askSettings('settings-key:une-cle-refusee', 'key'));
  await call(page, 'reader.settings', SETTINGS, 'La clé API Mistral est refusée.\n401');
  assert.equal(await page.textContent('#settingsMsg'), 'La clé API Mistral est refusée.');
  assert.equal(await page.getAttribute('#settingsMsg', 'class'), 'msg bad');
  assert.equal(await page.inputValue('#key'), 'une-cle-refusee');

  await page.evaluate(() => askSettings('settings-key:une-cle', 'key'));
  await call(page, 'reader.settings', SETTINGS, null);
  assert.equal(await page.inputValue('#key'), '');
  assert.equal(await page.getAttribute('#key', 'type'), 'password');

  // A new voice empties the clip cache, so the document is read again with it.
  assert.ok(await page.evaluate(() => clips.size) > 0);
  await page.evaluate(() => askSettings('settings-voice:' + voice, 'voice'));
  await call(page, 'reader.settings', SETTINGS, null);
  assert.ok(await page.evaluate(() => clips.size) > 0, 'the same voice keeps the clips');
  await page.evaluate(() => askSettings('settings-voice:' + voice, 'voice'));
  await call(page, 'reader.settings', { ...SETTINGS, voice: 'v2' }, null);
  assert.equal(await page.evaluate(() => clips.size), 0);
  assert.equal(await page.evaluate(() => saving), null);
});

test('reader.start drops a running guided set-up for this run', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.onboarding', { bienvenue: 'Bienvenue.', cle: 'La clé.', 'cle-refusee': 'Refusée.', 'cle-vide': 'Vide.' });
  assert.ok((await posted(page)).includes('log:Configuration guidée : début.'));
  assert.equal(await page.isVisible('#onboard'), true);
  await call(page, 'reader.start', 'doc.pdf');
  assert.equal(await page.evaluate(() => onboard), null);
  assert.equal(await page.isVisible('#onboard'), false);
  assert.ok(!(await posted(page)).includes('onboarded'));
});
