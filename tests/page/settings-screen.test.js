'use strict';
// The settings sheet: opening and closing, the voice cards, the key form, the sliders, the theme
// cards, the focus trap, and the program's answers reaching the request that asked for them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const VOICES = [{ id: 'v1', name: 'Marie' }, { id: 'v2', name: 'Paul' }, { id: 'v3', name: 'Léa' }];
const SETTINGS = { theme: 'braise', rate: 2, avatar: 100, avatarRange: [60, 200], keyEnd: 'abcd', voice: 'v1', voices: VOICES };

async function openSettings(page, settings = SETTINGS) {
  await call(page, 'reader.settings', settings, null);
  await page.evaluate(() => showSettings());
  await call(page, 'reader.settings', settings, null);
  // The opening's own words are not what these tests listen for.
  await page.evaluate(() => { speakSeq++; clearTimeout(speakTimer); window.host.posted.length = 0; window.host.speech.length = 0; });
}
const settingsPosts = async page => (await posted(page)).filter(m => m.startsWith('settings-'));
const speech = page => page.evaluate(() => window.host.speech.map(r => r.text));

test('two openings: one opening sound and one settings-get', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => {
    window.sounds = [];
    const play = uiSound;
    uiSound = name => { window.sounds.push(name); play(name); };
    window.host.posted.length = 0;
    showSettings();
    showSettings();
  });
  assert.deepEqual(await page.evaluate(() => window.sounds), ['open']);
  assert.deepEqual((await posted(page)).filter(m => m === 'settings-get'), ['settings-get']);
});

test('closing the settings resumes only a reading that was playing or held when they opened', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Texte.' }] });
  await waitFor(page, () => playing);
  // [how the reading stands when the settings open, whether it plays once they are closed]
  const STATES = [
    ['playing', 'play(0, 0)', true],
    ['paused', 'pause()', false],
    ['held by a window sound', 'play(0, 0); windowSound("shrink")', true],
    ['due at the next opening', 'pause(); resumeOnOpen = true', true],
  ];
  for (const [name, setup, after] of STATES) {
    await page.evaluate(`${setup}`);
    await page.evaluate(() => showSettings());
    assert.equal(await page.evaluate(() => playing), false, `${name}: the settings pause the reading`);
    await page.evaluate(() => hideSettings(true));
    assert.equal(await page.evaluate(() => playing), after, name);
    await page.evaluate(() => { pause(); heldByWindow = false; resumeOnOpen = false; });
  }
});

test('the voice cards: the current one checked, another chosen by the program, the current one says its sample again', async () => {
  const page = await openPage(browser);
  await openSettings(page);
  const cards = await page.$$eval('#voices label.voice', els => els.map(l => [l.querySelector('b').textContent, l.querySelector('.av').textContent, l.querySelector('input').checked]));
  assert.deepEqual(cards, [['Marie', 'M', true], ['Paul', 'P', false], ['Léa', 'L', false]]);

  await page.click('#voices label:nth-child(2)');
  assert.deepEqual(await settingsPosts(page), ['settings-voice:v2']);
  assert.deepEqual(await speech(page), [], 'the sample waits for the answer');
  await call(page, 'reader.settings', { ...SETTINGS, voice: 'v2' }, null);
  await waitFor(page, () => window.host.speech.length === 1);
  assert.deepEqual(await speech(page), ["Voix de lecture : Paul. C'est avec cette voix que je vous lirai vos documents."]);
  assert.equal(await page.evaluate(() => document.activeElement.value), 'v2', 'the focus stays on the chosen card');

  await page.click('#voices label:nth-child(2)');
  await waitFor(page, () => window.host.speech.length === 2);
  assert.deepEqual(await settingsPosts(page), ['settings-voice:v2'], 'nothing more is saved');
});

test('the key form', async () => {
  const page = await openPage(browser);
  await openSettings(page);
  await page.fill('#key', '   ');
  await page.press('#key', 'Enter');
  assert.equal(await page.textContent('#settingsMsg'), "Collez d'abord la clé dans le champ.");
  assert.equal(await page.getAttribute('#settingsMsg', 'class'), 'msg bad');
  assert.deepEqual(await settingsPosts(page), []);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'key');

  // Saved: the field empties, the sample is the proof that the key works.
  await page.fill('#key', '  nouvelle-cle  ');
  await page.click('#keyForm button[type="submit"]');
  assert.deepEqual(await settingsPosts(page), ['settings-key:nouvelle-cle']);
  assert.equal(await page.evaluate(() => location.href), 'https://reader.test/', 'the page did not navigate');
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.settings', { ...SETTINGS, keyEnd: 'cle!' }, null);
  assert.equal(await page.inputValue('#key'), '');
  assert.equal(await page.getAttribute('#key', 'type'), 'password');
  assert.equal(await page.textContent('#settingsMsg'), 'Clé enregistrée. Je vérifie la voix…');
  assert.deepEqual(await speech(page), ["Voix de lecture : Marie. C'est avec cette voix que je vous lirai vos documents."]);
  await page.evaluate(() => { const r = window.host.held.shift(); window.host.answer(r.id, r.text); });
  await waitFor(page, () => $('settingsMsg').textContent === 'La clé fonctionne.');
  assert.equal(await page.getAttribute('#settingsMsg', 'class'), 'msg ok');

  // Refused by the program: the error shows, the field keeps the key, no sample.
  await page.evaluate(() => { window.host.speech.length = 0; });
  await page.fill('#key', 'mauvaise');
  await page.press('#key', 'Enter');
  await call(page, 'reader.settings', SETTINGS, "La clé API Mistral est refusée.\n401 Unauthorized");
  assert.equal(await page.textContent('#settingsMsg'), 'La clé API Mistral est refusée.');
  assert.equal(await page.inputValue('#key'), 'mauvaise');
  assert.deepEqual(await speech(page), []);

  // Saved but the service refuses it: the sample's failure is the message.
  await page.evaluate(() => { window.host.mode = 'audio'; window.host.failing = ['Voix de lecture']; });
  await page.press('#key', 'Enter');
  await call(page, 'reader.settings', SETTINGS, null);
  await waitFor(page, () => $('settingsMsg').textContent === "Mistral n'a pas répondu.");
  assert.equal(await page.getAttribute('#settingsMsg', 'class'), 'msg bad');
});

test('the answers go to their own requests, in order, even when one of them is late', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  // A settings-get, a voice and a key, all in flight at once.
  await page.evaluate(() => showSettings());
  await page.click('#voices label:nth-child(3)');
  await page.fill('#key', 'cle-neuve');
  await page.press('#key', 'Enter');
  assert.deepEqual((await posted(page)).filter(m => /^settings-(get|voice|key)/.test(m)).slice(-3), ['settings-get', 'settings-voice:v3', 'settings-key:cle-neuve']);
  await page.evaluate(() => { speakSeq++; window.host.speech.length = 0; window.host.mode = 'hold'; });

  await call(page, 'reader.settings', SETTINGS, null);
  assert.equal(await page.textContent('#settingsMsg'), '', 'the settings-get answer says nothing of the key');
  assert.equal(await page.inputValue('#key'), 'cle-neuve');
  await call(page, 'reader.settings', { ...SETTINGS, voice: 'v3' }, null);
  assert.equal(await page.inputValue('#key'), 'cle-neuve', 'the voice answer leaves the key alone');
  await call(page, 'reader.settings', { ...SETTINGS, voice: 'v3', keyEnd: 'euve' }, null);
  assert.equal(await page.inputValue('#key'), '');
  assert.equal(await page.textContent('#settingsMsg'), 'Clé enregistrée. Je vérifie la voix…');
  assert.deepEqual(await speech(page), Array(2).fill("Voix de lecture : Léa. C'est avec cette voix que je vous lirai vos documents."));
  assert.equal(await page.evaluate(() => saving), null);
});

test('the sliders save once, at release; the resets save the normal value', async () => {
  const page = await openPage(browser);
  await openSettings(page);
  const box = await page.locator('#avatarSize').boundingBox();
  const y = box.y + box.height / 2;
  // The thumb at 100 of 60..200, then a drag to the right in small moves.
  const from = box.x + 18 + (box.width - 36) * (100 - 60) / 140;
  await page.mouse.move(from, y);
  await page.mouse.down();
  for (let k = 1; k <= 10; k++) await page.mouse.move(from + k * 14, y);
  const during = await page.evaluate(() => [$('avatarValue').textContent, $('avatarPreview').style.getPropertyValue('--p')]);
  await page.mouse.up();
  const value = await page.inputValue('#avatarSize');
  assert.ok(Number(value) > 100, `dragged to ${value}`);
  assert.deepEqual(during, [`${value} %`, String(Number(value) / 100)], 'the preview follows the drag');
  assert.deepEqual(await settingsPosts(page), [`settings-avatar:${value}`]);

  await page.focus('#speed');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => rateIndex), 3);
  await page.click('#speedReset');
  await page.click('#avatarReset');
  assert.deepEqual((await settingsPosts(page)).slice(1), ['settings-rate:3', 'settings-rate:2', 'settings-avatar:100']);
  assert.equal(await page.textContent('#avatarValue'), '100 %');
  await waitFor(page, () => window.host.speech.some(r => r.text === "Taille de l'avatar : 100 pour cent."));
});

test('a theme card applies at once, before the program answers; an unknown theme is braise', async () => {
  const page = await openPage(browser);
  await openSettings(page);
  await page.click('#themes label:nth-child(2)');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'foret');
  assert.deepEqual(await settingsPosts(page), ['settings-theme:foret']);
  await call(page, 'reader.settings', { ...SETTINGS, theme: 'lune' }, null);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'braise');
  assert.equal(await page.evaluate(() => document.querySelector('#themes input:checked').value), 'braise');
});

test('Tab wraps inside the sheet', async () => {
  const page = await openPage(browser);
  await openSettings(page);
  await page.focus('#keyForm button[type="submit"]');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'settingsClose');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Enregistrer');
  await page.focus('#settingsClose');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.value), 'v1', 'then the checked voice card');

  // Opened from the bubble's menu over a set-up that waits on the page, the settings keep their keys.
  await page.evaluate(() => { hideSettings(true); onboard = { step: 0, texts: {} }; showSettings(); });
  await page.focus('#keyForm button[type="submit"]');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'settingsClose');
});

test('a press on the veil closes the settings; a press on the panel keeps the place', async () => {
  const page = await openPage(browser);
  await openSettings(page);
  await page.focus('#speed');
  await page.mouse.click(5, 5);
  assert.equal(await page.evaluate(() => settingsOpen), false);
  await page.evaluate(() => showSettings());
  await page.waitForTimeout(300);
  await page.focus('#speed');
  const hint = await page.locator('#settingsKeys').boundingBox();
  await page.mouse.click(hint.x + 4, hint.y + hint.height / 2);
  assert.equal(await page.evaluate(() => [settingsOpen, document.activeElement.id].join()), 'true,speed');
});
