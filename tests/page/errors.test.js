'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const NO_KEY = "La clé API Mistral est introuvable : appuyez sur la touche P pour l'entrer dans les paramètres.";
const KEY_REFUSED = 'La clé API Mistral est refusée : appuyez sur la touche P pour la changer dans les paramètres.';

const SCREEN_CASES = [
  { text: NO_KEY, message: NO_KEY, detail: '', button: true },
  { text: KEY_REFUSED, message: KEY_REFUSED, detail: '', button: true },
  { text: 'Mistral a refusé la demande (code 500).\n{"error": "boom"}\nsecond line', message: 'Mistral a refusé la demande (code 500).',
    detail: '{"error": "boom"}\nsecond line', button: false },
];

test('an error before any section shows the error screen; its button only for the key', async () => {
  for (const c of SCREEN_CASES) {
    const page = await openPage(browser);
    await call(page, 'reader.start', 'scan.png');
    await call(page, 'reader.event', { type: 'error', text: c.text });
    assert.equal(await page.isVisible('#error'), true, c.message);
    assert.equal(await page.isVisible('#loading'), false);
    assert.equal(await page.textContent('#errorText'), c.message);
    assert.equal(await page.textContent('#errorDetail'), c.detail);
    assert.equal(await page.isVisible('#errorSettings'), c.button, c.message);
    // The message is said; the detail never is.
    await waitFor(page, m => window.host.speech.some(r => r.text === m), c.message);
    await page.close();
  }
});

test('the error screen\'s button opens the settings, which fetch the values afresh', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.start', 'scan.png');
  await call(page, 'reader.event', { type: 'error', text: NO_KEY });
  const before = (await posted(page)).filter(m => m === 'settings-get').length;
  await page.click('#errorSettings');
  assert.equal(await page.isVisible('#settings'), true);
  assert.equal((await posted(page)).filter(m => m === 'settings-get').length, before + 1);
  await page.click('#settingsClose');
  await page.waitForSelector('#settings', { state: 'hidden' });
});

test('the same error after some sections is only a toast, and the reading stays', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'long.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Début', texte: 'Un texte.' }] });
  await call(page, 'reader.event', { type: 'error', text: NO_KEY });
  assert.equal(await page.textContent('#toast'), NO_KEY);
  assert.equal(await page.isVisible('#toast'), true);
  assert.equal(await page.isVisible('#error'), false);
  assert.equal(await page.isVisible('#reading'), true);
  assert.equal(await page.textContent('#stateText'), 'En lecture');
});

test('a new document after an error starts afresh', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.start', 'a.pdf');
  await call(page, 'reader.event', { type: 'error', text: NO_KEY });
  await call(page, 'reader.start', '');
  assert.equal(await page.isVisible('#loading'), true);
  assert.equal(await page.textContent('#name'), 'Document');
  assert.equal(await page.textContent('#statusText'), 'Document reçu');
});
