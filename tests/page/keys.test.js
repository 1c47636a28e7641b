'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const PHRASE = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures/phrase.json'), 'utf8'));
const PHRASE_CLIP = 'data:audio/mpeg;base64,' + fs.readFileSync(path.join(__dirname, 'fixtures/phrase.mp3')).toString('base64');
const SETTINGS = { theme: 'braise', rate: 2, avatar: 100, avatarRange: [60, 200], voices: [], voice: null, keyEnd: 'abcd' };
const RATES = [0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];
const SECTIONS = [{ titre: 'Essai', texte: PHRASE.text }, { titre: 'Suite', texte: 'Voici la suite.' }];

// A page reading the sentence with pauses as piece 0:1; other pieces get the short clips. Every
// start of the reading audio is recorded with its piece, time and volume.
async function reading({ hold = false } = {}) {
  const page = await openPage(browser);
  // No microphone: holding the reading while one opens would come between the keys and the reading.
  await page.evaluate(() => { micError = true; });
  await call(page, 'reader.settings', SETTINGS, null);
  await page.evaluate(({ url, hold }) => {
    const answer = window.host.answer;
    window.host.answer = (id, text) => (text.includes('chat') ? reader.audio(id, url) : answer(id, text));
    if (hold) window.host.mode = 'hold';
    window.plays = [];
    audio.addEventListener('play', () => window.plays.push({ key: audioKey, t: audio.currentTime, volume: audio.volume, rewinding, at: performance.now() }));
  }, { url: PHRASE_CLIP, hold });
  await call(page, 'reader.start', 'essai.txt');
  await call(page, 'reader.event', { type: 'sections', items: SECTIONS });
  await call(page, 'reader.event', { type: 'done' });
  return page;
}

// Plays the sentence from t seconds and gives the starts of its phrases.
async function sentenceAt(page, t) {
  await waitFor(page, () => audioKey === '0:1' && !audio.paused && audio.readyState >= 1);
  await page.evaluate(t => { audio.currentTime = t; }, t);
  const starts = await page.evaluate(async () => (await phrasesOf(0, 1)).map(p => p.start));
  assert.equal(starts.length, 4, `the sentence has four phrases: ${starts}`);
  return starts;
}

const actions = async (page, from) => (await posted(page)).slice(from).map(m => /^log:Touche : (.*)$/.exec(m)).filter(Boolean).map(m => m[1]);
const count = async page => (await posted(page)).length;
const near = (a, b, text) => assert.ok(Math.abs(a - b) < 0.06, `${text}: ${a} is not ${b}`);

// Key events made in the page itself, so that a loaded machine can neither spread them out nor
// let the reading run on between a set audio time and a press. Each [type, key, gap] is stamped
// gap ms after the one before, or after now, whichever is later, and the page has handled it
// before the next comes. rate and time, when given, are set in the same task as the first event.
async function keysAt(page, events, { rate, time } = {}) {
  await page.evaluate(async ({ events, rate, time }) => {
    if (rate !== undefined) setRate(rate);
    if (time !== undefined) audio.currentTime = time;
    for (const [type, key, gap] of events) {
      window.keyClock = Math.max(window.keyClock || 0, performance.now()) + gap;
      const e = new KeyboardEvent(type, { key, bubbles: true, cancelable: true });
      Object.defineProperty(e, 'timeStamp', { value: window.keyClock });
      document.dispatchEvent(e);
      await new Promise(r => setTimeout(r, 0));
    }
  }, { events, rate, time });
}
// n presses and releases of →, 80 ms apart, the first long after any earlier one.
const taps = n => Array.from({ length: 2 * n }, (_, k) => [k % 2 ? 'keyup' : 'keydown', 'ArrowRight', k ? 80 : 600]);

test('each mode lets through its own keys; modifiers and repeats do nothing more', async () => {
  const page = await reading({ hold: true });
  await waitFor(page, () => hasSections());
  const MODES = {
    reading: [() => {}, () => {}],
    mini: [() => lirelle.mini(true), () => lirelle.mini(false)],
    // Not in the key field, whose form is the settings' own.
    settings: [async () => { showSettings(); await new Promise(r => setTimeout(r, 120)); $('speed').focus(); }, () => hideSettings(true)],
    setup: [() => reader.onboarding({}), () => { onboard = null; endOnboarding(); }],
    chat: [() => { chatOpen = true; }, () => { chatOpen = false; }],
  };
  const CASES = [
    ['reading', ['Control+d', 'Alt+ArrowDown', 'Meta+r', 'Control+ArrowLeft'], []],
    ['reading', ['d', 'D', 'ArrowUp', 'PageUp', 'PageDown', 'Enter', ' ', 'x'], ['export', 'export', 'prev', 'prev', 'next', 'toggle', 'toggle']],
    ['mini', ['Escape', 'p', 'P', 'c', 'r', 'ArrowDown', ' '], ['next', 'toggle']],
    ['settings', [' ', 'Enter', 'd', 'r', 'ArrowLeft'], []],
    // Escape belongs to the set-up's own keys (it closes the reader), tested with the set-up.
    ['setup', [' ', 'd', 'ArrowLeft', 'ArrowDown'], []],
    ['chat', [' ', 'p', 'd', 'ArrowDown', 'ArrowLeft'], []],
  ];
  for (const [mode, keys, expected] of CASES) {
    await page.evaluate(`(${MODES[mode][0]})()`);
    const from = await count(page);
    for (const key of keys) await page.keyboard.press(key);
    const got = await posted(page);
    assert.deepEqual(await actions(page, from), expected, `${mode}: ${keys}`);
    assert.ok(!got.slice(from).some(m => m === 'close' || m.startsWith('log:Touche maintenue')), `${mode}: nothing closed or held`);
    await page.evaluate(`(${MODES[mode][1]})()`);
  }

  // A key held down sends repeats: the action runs once, a hold key starts and ends once.
  const from = await count(page);
  for (const key of [' ', 'ArrowLeft', 'ArrowRight']) {
    await page.keyboard.down(key);
    await page.keyboard.down(key);
    await page.keyboard.down(key);
    await page.keyboard.up(key);
  }
  const logs = (await posted(page)).slice(from).filter(m => m.startsWith('log:Touche'));
  assert.deepEqual(logs, ['log:Touche : toggle',
    'log:Touche maintenue : ArrowLeft (début)', 'log:Touche maintenue : ArrowLeft (fin)',
    'log:Touche maintenue : ArrowRight (début)', 'log:Touche maintenue : ArrowRight (fin)']);
  assert.deepEqual(page.errors, []);
});

test('in the settings: Escape and P close, the arrows stop at the ends, the key field keeps its letters', async () => {
  const page = await openPage(browser);
  const open = () => page.evaluate(() => { showSettings(); });
  const isOpen = () => page.evaluate(() => settingsOpen);

  await open();
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(), false, 'Escape closes');

  await open();
  await page.focus('#key');
  await page.keyboard.press('p');
  assert.equal(await isOpen(), true, 'p typed in the key field');
  assert.equal(await page.inputValue('#key'), 'p');
  await page.focus('#speed');
  await page.keyboard.down('P');
  await page.keyboard.down('P');
  assert.equal(await isOpen(), false, 'P closes');
  await page.keyboard.up('P');
  assert.ok(await page.$eval('#keys kbd[data-action="settings"]', el => el.classList.contains('pressed')), 'with the key\'s animation');
  // The repeat of that P must not open them again.
  assert.equal(await isOpen(), false);

  await open();
  const steps = [];
  await page.evaluate(() => { window.uiSound = name => window.sounds.push(name); window.sounds = []; });
  await page.$eval('#speed', el => { el.value = '6'; el.focus(); });
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft']) {
    await page.keyboard.press(key);
    steps.push(await page.inputValue('#speed'));
  }
  await page.$eval('#themes input[value="braise"]', el => { el.checked = true; el.focus(); });
  for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowRight']) {
    await page.keyboard.press(key);
    steps.push(await page.$eval('#themes input:checked', el => el.value));
  }
  assert.deepEqual(steps, ['7', '7', '6', 'braise', 'foret', 'foret'], 'no wrap around at either end');
  assert.deepEqual(await page.evaluate(() => window.sounds), ['step', 'back', 'step']);

  // Up and down go from setting to setting instead of moving a slider.
  await page.focus('#speed');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'avatarSize');
  assert.equal(await page.inputValue('#speed'), '6');
});

test('Enter and Space on a focused chapter button toggle the reading once and do not click it', async () => {
  const page = await reading({ hold: true });
  await waitFor(page, () => document.querySelectorAll('#toc li button').length === 2);
  for (const key of ['Enter', ' ']) {
    await page.focus('#toc li:nth-child(2) button');
    const from = await count(page);
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
    const got = (await posted(page)).slice(from);
    assert.deepEqual(got.filter(m => m.startsWith('log:Touche')), ['log:Touche : toggle'], `${JSON.stringify(key)}`);
    assert.ok(!got.some(m => m.startsWith('log:Lecture : chapitre 2')), `${JSON.stringify(key)} did not click the second chapter`);
  }
});

test('← held goes back phrase by phrase to the start of the document; the release reads from there', async () => {
  const page = await reading();
  const starts = await sentenceAt(page, 0);
  await page.evaluate(() => { window.plays = []; });
  await keysAt(page, [['keydown', 'ArrowLeft', 0]], { time: starts[3] + 0.5 });
  await waitFor(page, () => document.getElementById('stateText').textContent === '◀◀ Phrase précédente');
  assert.ok(await page.$eval('body', b => b.classList.contains('seeking')));
  assert.ok(await page.$eval('#keys kbd[data-hold="ArrowLeft"]', k => k.classList.contains('held')));
  await waitFor(page, () => window.host.speech.some(r => r.text === 'Début du document.'));
  const heard = await page.evaluate(() => window.plays);
  // 0.5 s into the last phrase: the one before it first, then each earlier one, then the title.
  assert.deepEqual(heard.map(p => p.key), ['0:1', '0:1', '0:1', '0:0']);
  heard.slice(0, 3).forEach((p, k) => near(p.t, starts[2 - k], `step ${k + 1}`));
  near(heard[3].t, 0, 'the title');
  assert.ok(heard.every(p => p.rewinding && p.volume === 0.7), 'heard softer while going back');
  assert.equal(await page.evaluate(() => cur.i), 0);

  await page.evaluate(() => { window.plays = []; });
  await page.keyboard.up('ArrowLeft');
  await waitFor(page, () => playing && window.plays.length > 0);
  const resumed = await page.evaluate(() => ({ plays: window.plays, cur, volume: audio.volume, seeking: document.body.classList.contains('seeking') }));
  assert.deepEqual(resumed.cur, { s: 0, i: 0 });
  assert.equal(resumed.plays[0].key, '0:0');
  near(resumed.plays[0].t, 0, 'read again from the title');
  assert.equal(resumed.volume, 1);
  assert.equal(resumed.seeking, false);
  assert.equal(await page.textContent('#stateText'), 'En lecture');
  assert.deepEqual(page.errors, []);
});

test('← early in a phrase hears the one before, late hears its start; the release goes on or stays paused', async () => {
  const page = await reading();
  let starts = await sentenceAt(page, 0);
  // rate index, seconds into the last phrase, phrase heard first
  const CASES = [[2, 0.5, 2], [2, 1.3, 3], [0, 0.6, 2], [0, 0.9, 3]];
  for (const [rate, into, phrase] of CASES) {
    await waitFor(page, () => audioKey === '0:1' && !audio.paused);
    await page.evaluate(() => { window.plays = []; });
    await keysAt(page, [['keydown', 'ArrowLeft', 0]], { rate, time: starts[3] + into });
    await waitFor(page, () => window.plays.length > 0);
    await page.keyboard.up('ArrowLeft');
    const first = await page.evaluate(() => window.plays[0]);
    near(first.t, starts[phrase], `rate ${rate}, ${into} s into the phrase`);
    // Released while a phrase plays (the first, or a later step on a slow machine): the reading
    // simply goes on from it, at full volume.
    await page.waitForTimeout(200);
    const after = await page.evaluate(() => {
      const last = window.plays[window.plays.length - 1];
      return { playing, paused: audio.paused, key: audioKey, t: audio.currentTime, volume: audio.volume, last, since: (performance.now() - last.at) / 1000 };
    });
    assert.ok(after.playing && !after.paused && after.key === '0:1' && after.volume === 1, JSON.stringify(after));
    // The last start is a step of the going back, or, on a loaded machine, the release's own start
    // of the phrase heard.
    const fromHeard = after.last.rewinding || Math.abs(after.last.t - first.t) < 0.05;
    assert.ok(fromHeard && after.t > after.last.t && after.t < after.last.t + after.since * RATES[rate] + 0.15,
      `goes on from the phrase heard: ${JSON.stringify({ rate, into, phrase, starts, first, after })}`);
  }

  // A paused reading stays paused, at the start of the phrase heard.
  await keysAt(page, [['keydown', ' ', 0], ['keyup', ' ', 0]], { rate: 2, time: starts[3] + 0.5 });
  assert.equal(await page.evaluate(() => playing), false);
  await page.evaluate(() => { window.plays = []; });
  await page.keyboard.down('ArrowLeft');
  await waitFor(page, () => window.plays.length > 0);
  await page.waitForTimeout(300);
  await page.keyboard.up('ArrowLeft');
  await waitFor(page, () => audio.paused && !rewinding);
  await page.waitForTimeout(100);
  const still = await page.evaluate(() => ({ playing, paused: audio.paused, t: audio.currentTime, pill: document.getElementById('stateText').textContent }));
  assert.equal(still.playing, false);
  assert.equal(still.paused, true);
  near(still.t, starts[2], 'at the start of the phrase heard');
  assert.equal(still.pill, 'En pause');
});

test('→ held reads 1.5 times faster; two quick presses jump to the next phrase, four make two jumps', async () => {
  const page = await reading();
  const starts = await sentenceAt(page, 0.2);
  await page.keyboard.down('ArrowRight');
  assert.equal(await page.evaluate(() => audio.playbackRate), 1.5);
  assert.equal(await page.textContent('#stateText'), '▶▶ Rapide ×1,5');
  await page.keyboard.up('ArrowRight');
  assert.equal(await page.evaluate(() => audio.playbackRate), 1);
  assert.equal(await page.textContent('#stateText'), 'En lecture');

  await keysAt(page, [['keydown', ' ', 0], ['keyup', ' ', 0]], { time: 0.2 });
  // A tap, then a press held: the pair jumps to the next phrase, and reads fast while held.
  await keysAt(page, taps(2).slice(0, 3));
  await waitFor(page, t => Math.abs(audio.currentTime - t) < 0.06, starts[1]);
  assert.equal(await page.evaluate(() => fast), true, 'fast while held');
  await keysAt(page, [['keyup', 'ArrowRight', 80]]);
  await keysAt(page, taps(4));
  const after = await page.evaluate(() => ({ key: audioKey, t: audio.currentTime, playing, fast }));
  assert.equal(after.key, '0:1', 'three jumps would have left the sentence');
  near(after.t, starts[3], 'two jumps');
  assert.equal(after.playing, false, 'a paused reading stays paused');
  assert.equal(after.fast, false);

  // After the last phrase of a piece: the start of the next piece, across the section's end; after
  // the last piece of the document nothing moves.
  await page.evaluate(() => {
    const chimeOf = chime;
    window.chimes = [];
    window.chime = dir => { window.chimes.push(dir); chimeOf(dir); };
  });
  const WHEN = [() => audioKey === '1:0', () => audioKey === '1:1', () => window.chimes.includes(0)];
  const places = [];
  for (const moved of WHEN) {
    await keysAt(page, taps(2));
    await waitFor(page, moved);
    await waitFor(page, () => audio.readyState >= 1 && !audio.seeking);
    places.push(await page.evaluate(() => ({ key: audioKey, cur: `${cur.s}:${cur.i}`, shown, t: +audio.currentTime.toFixed(2) })));
  }
  assert.deepEqual(places, [{ key: '1:0', cur: '1:0', shown: 1, t: 0 }, { key: '1:1', cur: '1:1', shown: 1, t: 0 }, { key: '1:1', cur: '1:1', shown: 1, t: 0 }]);
});

test('holds end when the window loses the focus, and the footer keys hold under the pointer', async () => {
  const page = await reading({ hold: true });
  await waitFor(page, () => hasSections());
  const state = () => page.evaluate(() => ({ fast, rewinding, held: [...document.querySelectorAll('#keys kbd.held')].map(k => k.dataset.hold) }));

  await page.keyboard.down('ArrowRight');
  assert.deepEqual(await state(), { fast: true, rewinding: false, held: ['ArrowRight'] });
  const from = await count(page);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  assert.deepEqual(await state(), { fast: false, rewinding: false, held: [] });
  await page.keyboard.up('ArrowRight');
  assert.deepEqual((await posted(page)).slice(from).filter(m => m.startsWith('log:Touche')), ['log:Touche maintenue : ArrowRight (fin)'], 'released once');

  const face = page.locator('#keys kbd[data-hold="ArrowRight"]');
  const box = await face.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // The pointer is captured: leaving the key keeps it held until the button is released.
  await page.mouse.move(10, 10);
  assert.deepEqual(await state(), { fast: true, rewinding: false, held: ['ArrowRight'] });
  await page.mouse.up();
  assert.deepEqual(await state(), { fast: false, rewinding: false, held: [] });
});
