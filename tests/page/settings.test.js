'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SETTINGS = { theme: 'braise', rate: 2, avatar: 100, avatarRange: [60, 200], keyEnd: null, voice: null, voices: [] };

// From the focused control, where the arrows lead; null means nothing happens.
const MOVES = [
  ['speed', 1, 'avatarSize'],
  ['avatarSize', 1, 'braise'],
  ['braise', 1, 'key'],
  ['key', 1, null],
  ['speed', -1, null],
  ['speedReset', 1, 'avatarSize'],
  ['speedReset', -1, 'speed'],
  ['settingsClose', 1, 'speed'],
  ['settingsClose', -1, null],
];

test('the arrows go from setting to setting without wrapping, and only the last is said', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  await page.evaluate(() => showSettings());
  for (const [from, dir, to] of MOVES) {
    const got = await page.evaluate(([f, d]) => {
      const el = f === 'braise' ? document.querySelector('#themes input[value="braise"]') : document.getElementById(f);
      el.focus();
      nextSetting(d);
      const now = document.activeElement;
      return now === el ? null : (now.name === 'theme' ? now.value : now.id);
    }, [from, dir]);
    assert.equal(got, to, `${from} ${dir > 0 ? 'down' : 'up'}`);
  }
  // A quick run over the settings says only where it stopped, in words.
  await page.evaluate(() => { window.host.speech.length = 0; $('speed').focus(); nextSetting(1); nextSetting(1); nextSetting(1); });
  await waitFor(page, () => window.host.speech.length > 0);
  assert.deepEqual(await page.evaluate(() => window.host.speech.map(r => r.text)), ["Clé API Mistral. Aucune clé n'est enregistrée."]);
});

test('the words of each setting', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', { ...SETTINGS, rate: 5, avatar: 140, keyEnd: 'abcd' }, null);
  const words = await page.evaluate(() => [
    settingText($('speed')), settingText($('avatarSize')),
    settingText(document.querySelector('#themes input[value="foret"]')), settingText($('key')),
  ]);
  assert.deepEqual(words, ['Vitesse de lecture : 1,5 fois.', "Taille de l'avatar : 140 pour cent.", 'Thème de couleur : Forêt, vert.',
    'Clé API Mistral. Une clé est enregistrée.']);
});

test('closing the settings resumes only a reading that played when they opened', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Texte.' }] });
  await waitFor(page, () => playing);
  for (const [wasPlaying, after] of [[true, true], [false, false]]) {
    if (!wasPlaying) await page.evaluate(() => pause());
    await page.evaluate(() => showSettings());
    assert.equal(await page.evaluate(() => playing), false, 'the settings pause the reading');
    await page.evaluate(() => hideSettings(true));
    assert.equal(await page.evaluate(() => playing), after);
  }
});
