'use strict';
// The guided set-up under a fake clock: what the guide says and when, every step by keyboard,
// the key check against the program's answers, and what is posted.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, runAxe, screenshot } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const TEXTS = {
  bienvenue: 'Bienvenue dans Lirelle.', cle: 'Étape 1 sur 5 : la clé API Mistral.',
  'cle-vide': "Je n'ai pas encore de clé.", 'cle-refusee': 'La clé ne fonctionne pas.',
};
const VOICES = [{ id: 'v1', name: 'Marie' }, { id: 'v2', name: 'Paul' }, { id: 'v3', name: 'Léa' }];
const SETTINGS = { theme: 'braise', rate: 2, avatar: 100, avatarRange: [60, 200], keyEnd: null, voice: 'v1', voices: VOICES };

// What the guide plays, the interface sounds, and any microphone request.
function spies() {
  window.played = [];
  window.micAsked = 0;
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.played.push(this.src.startsWith('data:') ? 'voix' : this.src.replace(/^.*\/onboarding\//, ''));
    return play.call(this);
  };
  if (navigator.mediaDevices) {
    navigator.mediaDevices.getUserMedia = () => { window.micAsked++; return Promise.reject(new Error('no')); };
  }
  window.addEventListener('DOMContentLoaded', () => {
    window.sounds = [];
    const original = uiSound;
    uiSound = name => { window.sounds.push(name); original(name); };
  });
}

// The program's first start: the settings, the set-up queued, then the reader shown.
async function firstStart(settings = SETTINGS, clock = true) {
  const page = await openPage(browser, { clock, init: spies });
  await call(page, 'reader.settings', settings, null);
  await call(page, 'reader.onboarding', TEXTS);
  await page.evaluate(() => { lirelle.opening(); lirelle.opened(); });
  return page;
}
const state = page => page.evaluate(() => ({
  step: onboard && onboard.step, title: $('obTitle').textContent, value: $('obValueText').textContent,
  text: $('obText').textContent, msg: $('obMsg').textContent,
}));
const take = (page, name) => page.evaluate(n => window[n].splice(0), name);
const settle = page => page.clock.runFor(20);
async function key(page, name) {
  await page.keyboard.press(name);
  await settle(page);
}
const newPosts = async (page, since) => (await posted(page)).slice(since).filter(m => !m.startsWith('log:') && !m.startsWith('tts:'));

test('nothing is said before the start sound and its silence are over', async () => {
  const page = await firstStart();
  await page.clock.runFor(6100);
  assert.deepEqual(await take(page, 'played'), []);
  await page.clock.runFor(150);
  assert.deepEqual(await take(page, 'played'), ['bienvenue.mp3']);
  assert.deepEqual((await state(page)).text, TEXTS.bienvenue);
});

test('a whole set-up by keyboard with a working key', async () => {
  const page = await firstStart();
  await page.clock.runFor(6200);
  await take(page, 'played');
  const mark = (await posted(page)).length;

  await key(page, 'Enter');
  assert.deepEqual(await state(page), { step: 1, title: 'Clé API Mistral', value: '', text: TEXTS.cle, msg: '' });
  assert.deepEqual(await take(page, 'played'), ['cle.mp3']);
  assert.equal(await page.isVisible('#obKeyForm'), true);

  // Enter without a key: the words of "cle-vide", and the step stays.
  await key(page, 'Enter');
  assert.deepEqual([(await state(page)).step, (await state(page)).msg], [1, TEXTS['cle-vide']]);
  assert.deepEqual(await take(page, 'played'), ['cle-vide.mp3']);

  await page.click('#obKey');
  await page.keyboard.type('  sk-bonne-cle ');
  await key(page, 'Enter');
  assert.equal((await state(page)).msg, 'Vérification de la clé…');
  assert.equal((await state(page)).step, 1, 'no move before the key works');
  await call(page, 'reader.settings', { ...SETTINGS, keyEnd: 'cle ' }, null);
  await settle(page);
  const two = await state(page);
  assert.equal(two.step, 2);
  assert.equal(two.value, 'Marie');
  assert.ok(two.text.startsWith("La clé fonctionne. Étape 2 sur 5 : la voix de lecture. Voici Marie : c'est avec cette voix"), two.text);
  assert.deepEqual(await take(page, 'played'), ['voix']);
  assert.equal(await page.inputValue('#obKey'), '');

  await key(page, 'ArrowRight');
  assert.equal((await state(page)).value, 'Paul');
  await call(page, 'reader.settings', { ...SETTINGS, keyEnd: 'cle ', voice: 'v2' }, null);
  await key(page, 'Enter');
  assert.equal((await state(page)).title, 'Vitesse de lecture');
  await key(page, 'ArrowRight');
  assert.equal((await state(page)).value, '1,1×');
  await key(page, 'Enter');
  await key(page, 'ArrowLeft');
  assert.equal((await state(page)).value, '90 %');
  assert.equal(await page.evaluate(() => $('avatarPreview').style.getPropertyValue('--p')), '0.9');
  await key(page, 'Enter');
  await key(page, 'ArrowRight');
  assert.equal((await state(page)).value, 'Forêt');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'foret');
  await key(page, 'Enter');
  assert.equal((await state(page)).title, "L'application est prête");
  assert.equal(await page.textContent('#obNextLabel'), 'Terminer');
  await key(page, 'Enter');
  assert.equal(await page.evaluate(() => onboard), null);

  assert.deepEqual(await newPosts(page, mark), ['settings-key:sk-bonne-cle', 'settings-voice:v2', 'settings-rate:3',
    'settings-avatar:90', 'settings-theme:foret', 'onboarded', 'close']);
  // One click per Enter up to the last step (the key form's own Enter included), one per changed
  // value; none at the end.
  assert.deepEqual(await take(page, 'sounds'), ['step', 'step', 'step', 'step', 'step', 'step', 'step', 'back', 'step', 'step', 'step']);
  assert.equal(await page.evaluate(() => window.micAsked), 0, 'no microphone during the set-up');
  const logs = (await posted(page)).filter(m => m.startsWith('log:Configuration guidée'));
  assert.deepEqual(logs.slice(-2), ['log:Configuration guidée : étape 6 (L\'application est prête)', 'log:Configuration guidée terminée.']);
});

test('a refused key: the clip "cle-refusee", its words, an empty field, the same step', async () => {
  // [how the key is refused]
  const CASES = [
    ['by the program', page => call(page, 'reader.settings', SETTINGS, 'La clé API Mistral est refusée.\n401')],
    ['by the service voice', async page => {
      await page.evaluate(() => { window.host.failing = ['La clé fonctionne.']; window.host.errorText = 'La clé API Mistral est refusée.\n401'; });
      await call(page, 'reader.settings', { ...SETTINGS, keyEnd: 'faux' }, null);
    }],
  ];
  for (const [how, refuse] of CASES) {
    const page = await firstStart();
    await page.clock.runFor(6200);
    await key(page, 'Enter');
    await page.fill('#obKey', 'sk-faux');
    await key(page, 'Enter');
    await take(page, 'played');
    await refuse(page);
    await settle(page);
    const now = await state(page);
    assert.deepEqual([now.step, now.msg], [1, TEXTS['cle-refusee']], how);
    assert.equal(await page.getAttribute('#obMsg', 'class'), 'msg bad');
    assert.deepEqual(await take(page, 'played'), ['cle-refusee.mp3'], how);
    assert.equal(await page.inputValue('#obKey'), '');
    assert.ok((await posted(page)).includes('log:Configuration guidée : clé refusée : La clé API Mistral est refusée.'), how);
    await page.context().close();
  }
});

test('the values stop at both ends, the voices go round', async () => {
  // [step, how the setting starts, key, value shown after, posted, a click heard]
  const CASES = [
    [3, 'setRate(7)', 'ArrowRight', '2×', 'settings-rate:7', false],
    [3, 'setRate(0)', 'ArrowLeft', '0,75×', 'settings-rate:0', false],
    [4, '$("avatarSize").value = "200"', 'ArrowRight', '200 %', 'settings-avatar:200', false],
    [4, '$("avatarSize").value = "60"', 'ArrowLeft', '60 %', 'settings-avatar:60', false],
    [2, 'voice = "v1"', 'ArrowLeft', 'Léa', 'settings-voice:v3', true],
    [2, 'voice = "v3"', 'ArrowRight', 'Marie', 'settings-voice:v1', true],
    [5, 'applyTheme("foret")', 'ArrowRight', 'Braise', 'settings-theme:braise', true],
  ];
  const page = await firstStart({ ...SETTINGS, keyEnd: 'abcd' });
  await page.clock.runFor(6200);
  for (const [step, setup, press, value, message, heard] of CASES) {
    await page.evaluate(`${setup}; showStep(${step})`);
    await settle(page);
    const mark = (await posted(page)).length;
    await take(page, 'sounds');
    await key(page, press);
    assert.equal((await state(page)).value, value, setup);
    assert.deepEqual(await newPosts(page, mark), [message], setup);
    assert.equal((await take(page, 'sounds')).length > 0, heard, `${setup}: click`);
  }
  // The words said at the end of the rate name the value that stays.
  await page.evaluate('setRate(7); showStep(3)');
  await page.evaluate(() => { window.host.speech.length = 0; spoken.clear(); });
  await key(page, 'ArrowRight');
  assert.deepEqual(await page.evaluate(() => window.host.speech.map(r => r.text)), ['Vitesse 2 fois. Voici la vitesse de lecture.']);
});

test('Escape only closes; a held Enter does not skip steps; Backspace goes back but not before the start', async () => {
  const page = await firstStart({ ...SETTINGS, keyEnd: 'abcd' });
  await page.clock.runFor(6200);
  let mark = (await posted(page)).length;
  await key(page, 'Escape');
  assert.deepEqual(await newPosts(page, mark), ['close']);
  assert.equal((await state(page)).step, 0, 'the set-up stays on the page');

  await key(page, 'Backspace');
  assert.equal((await state(page)).step, 0);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await page.keyboard.down('Enter');
  await page.keyboard.down('Enter');
  await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await settle(page);
  assert.equal((await state(page)).step, 1, 'the repeats are ignored');
  await key(page, 'Backspace');
  assert.equal((await state(page)).step, 0);

  // In the key field, Backspace deletes and Escape only leaves the field.
  await key(page, 'Enter');
  await page.fill('#obKey', 'abc');
  await page.focus('#obKey');
  mark = (await posted(page)).length;
  await key(page, 'Backspace');
  await key(page, 'Escape');
  assert.equal(await page.inputValue('#obKey'), 'ab');
  assert.equal(await page.evaluate(() => document.activeElement === $('obKey')), false);
  assert.deepEqual([(await state(page)).step, await newPosts(page, mark)], [1, []]);
});

test('a saved key: Enter keeps it; pasting a key outside the field checks it at once', async () => {
  const page = await firstStart({ ...SETTINGS, keyEnd: 'abcd' });
  await page.clock.runFor(6200);
  await key(page, 'Enter');
  assert.ok((await state(page)).text.includes('Une clé est déjà enregistrée.'));
  let mark = (await posted(page)).length;
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '  sk-collee  ');
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  assert.equal(await page.inputValue('#obKey'), 'sk-collee');
  assert.deepEqual(await newPosts(page, mark), ['settings-key:sk-collee']);
  await call(page, 'reader.settings', { ...SETTINGS, keyEnd: 'llee' }, 'La clé API Mistral est refusée.');
  await settle(page);
  assert.equal((await state(page)).step, 1);

  mark = (await posted(page)).length;
  await key(page, 'Enter');
  assert.equal((await state(page)).step, 2, 'the saved key works: on to the voice');
  assert.deepEqual(await newPosts(page, mark), []);
});

test('no accessibility violation on any step, in both themes', async () => {
  for (const theme of ['braise', 'foret']) {
    // axe waits on timers of its own: the real clock here.
    const page = await firstStart({ ...SETTINGS, theme, keyEnd: 'abcd' }, false);
    for (let k = 0; k < 7; k++) {
      await page.evaluate(step => showStep(step), k);
      await page.waitForTimeout(300);
      assert.deepEqual(await runAxe(page), [], `step ${k}, ${theme}`);
      if (k === 2 || k === 5) await screenshot(page, `onboard-${k}-${theme}.png`);
    }
    await page.evaluate(() => { onboard = null; endOnboarding(); showSettings(); });
    await page.waitForTimeout(600);
    assert.deepEqual(await runAxe(page), [], `settings, ${theme}`);
    await screenshot(page, `settings-${theme}.png`);
    await page.context().close();
  }
});
