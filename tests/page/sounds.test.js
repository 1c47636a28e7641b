'use strict';
// The interface sounds, observed through spies on the audio nodes that the page starts.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// Every oscillator and buffer that starts, with its context: the live one or an offline render.
function spyOnSound() {
  window.started = [];
  const where = node => (node.context instanceof OfflineAudioContext ? 'offline' : 'live');
  const oscStart = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) {
    window.started.push({ kind: 'osc', ctx: where(this), freq: Math.round(this.frequency.value * 100) / 100 });
    return oscStart.apply(this, args);
  };
  const bufStart = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const b = this.buffer;
    window.started.push({ kind: 'buffer', ctx: where(this), seconds: b && b.duration, channels: b && b.numberOfChannels });
    return bufStart.apply(this, args);
  };
}
const liveFreqs = page => page.evaluate(() => window.started.filter(s => s.kind === 'osc' && s.ctx === 'live').map(s => s.freq));
const clearSpy = page => page.evaluate(() => { window.started.length = 0; });

test('no grow sound during the start; after it, the grow sound plays and its promise resolves after the gap', async () => {
  const page = await openPage(browser, { clock: true, init: spyOnSound });
  await page.evaluate(() => { window.opened = false; lirelle.opening().then(() => { window.opened = true; }); });
  await page.evaluate(() => Promise.resolve());
  assert.equal(await page.evaluate(() => window.opened), true, 'resolved at once during the start');
  assert.deepEqual(await liveFreqs(page), []);

  await page.clock.runFor(6200);
  // The start sound was rendered offline and played as one 6 s stereo buffer on the live context.
  await page.waitForFunction(() => window.started.some(s => s.kind === 'buffer' && s.ctx === 'live' && s.seconds === 6 && s.channels === 2));
  const offline = await page.evaluate(() => window.started.filter(s => s.ctx === 'offline' && s.kind === 'osc').map(s => s.freq));
  for (const f of [146.83, 293.66, 440, 659.25, 739.99]) assert.equal(offline.filter(x => x === f).length, 3, `three voices at ${f} Hz`);
  assert.ok(offline.includes(1760));

  await clearSpy(page);
  await page.evaluate(() => { window.opened = false; lirelle.opening().then(() => { window.opened = true; }); });
  const freqs = await liveFreqs(page);
  for (const f of [440, 587.33, 739.99]) assert.ok(freqs.includes(f), `the grow sound has ${f} Hz`);
  assert.ok(freqs.includes(880), 'and its partial an octave up');
  await page.clock.runFor(3200);
  assert.equal(await page.evaluate(() => window.opened), false, 'not before the gap');
  await page.clock.runFor(200);
  assert.equal(await page.evaluate(() => window.opened), true);
});

test('window sounds hold a playing reading: only the newest resolves, and the held reading resumes', async () => {
  const page = await openPage(browser, { clock: true, init: spyOnSound });
  await page.clock.runFor(6200);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Texte.' }] });
  await page.waitForFunction(() => playing);
  // [whether the reading plays at the first sound, whether it plays after the second's gap]
  for (const [wasPlaying, after] of [[true, true], [false, false]]) {
    if (!wasPlaying) await page.evaluate(() => pause());
    await page.evaluate(() => {
      window.done = [];
      windowSound('shrink').then(() => { window.done.push(1); goOnAfterWindow(); });
    });
    assert.equal(await page.evaluate(() => playing), false, 'the window sound pauses the reading');
    await page.clock.runFor(1000);
    await page.evaluate(() => { windowSound('grow').then(() => { window.done.push(2); goOnAfterWindow(); }); });
    await page.clock.runFor(3400);
    await page.clock.runFor(3400);
    assert.deepEqual(await page.evaluate(() => window.done), [2], 'only the newer window sound resolves');
    assert.equal(await page.evaluate(() => playing), after, wasPlaying ? 'the held reading goes on' : 'a paused reading stays paused');
  }
});

test('the settings opened during a window sound take over its hold: the reading goes on when they close', async () => {
  const page = await openPage(browser, { clock: true });
  await page.clock.runFor(6200);
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Texte.' }] });
  await page.waitForFunction(() => playing);
  await page.evaluate(() => { windowSound('shrink').then(goOnAfterWindow); showSettings(); });
  await page.clock.runFor(3400);
  assert.equal(await page.evaluate(() => playing), false, 'nothing resumes under the settings');
  await page.evaluate(() => hideSettings(true));
  assert.equal(await page.evaluate(() => playing), true);
});

test('the chime, the step clicks and the quiet time they give the microphone', async () => {
  const page = await openPage(browser, { clock: true, init: spyOnSound });
  await page.clock.runFor(7000);
  // [call, live oscillator frequencies, least quiet time of the microphone in ms]
  const CASES = [
    ['chime(1)', [660, 880], null],
    ['chime(-1)', [880, 660], null],
    ['chime(0)', [523, 392], null],
    ["uiSound('step')", [1800, 1800], 1500],
    ["uiSound('back')", [1400, 1400], 1500],
    // Two notes 0.09 s apart of 1.1 s, then the hall's tail.
    ["uiSound('open')", [659.25, 659.25, 659.25, 987.77, 987.77, 987.77], 3240],
  ];
  for (const [code, freqs, quiet] of CASES) {
    await clearSpy(page);
    await page.evaluate(() => { micQuietUntil = 0; });
    await page.evaluate(code);
    assert.deepEqual(await liveFreqs(page), freqs, code);
    const left = await page.evaluate(() => micQuietUntil - Date.now());
    if (quiet === null) assert.equal(left <= 0, true, `${code} is not an interface sound`);
    else assert.ok(left >= quiet && left < quiet + 100, `${code}: microphone quiet for ${left} ms`);
  }
});

test('the start sound keeps the microphone still while it plays', async () => {
  const page = await openPage(browser, { clock: true });
  const left = await page.evaluate(() => micQuietUntil - Date.now());
  // 0.8 s to wake the output, then the 6 s render.
  assert.ok(left > 6000 && left <= 6800, `quiet for ${left} ms`);
});

test('one hum for two hovers; it fades from where it is when the file leaves', async () => {
  const page = await openPage(browser, { init: spyOnSound });
  await page.evaluate(() => { window.started.length = 0; lirelle.dropHover(true); lirelle.dropHover(true); });
  const freqs = (await liveFreqs(page)).sort((a, b) => a - b);
  assert.deepEqual(freqs, [0.6, 293.66, 293.66, 440, 440, 587.33, 587.33, 739.99, 739.99]);
  await page.waitForTimeout(200);
  const level = await page.evaluate(async () => {
    const out = hum.out;
    lirelle.dropHover(false);
    lirelle.dropHover(false);
    await new Promise(r => setTimeout(r, 60));
    return { now: out.gain.value, gone: hum === null };
  });
  assert.equal(level.gone, true);
  // Still part way down a glide from the level it had (no jump to silence, which clicks).
  assert.ok(level.now > 0.05 && level.now < 0.7, `level ${level.now}`);
});

test('a page without sound output logs it and goes on', async () => {
  const page = await openPage(browser, {
    init: () => { window.AudioContext = function () { throw new Error('pas de sortie son'); }; },
  });
  await page.evaluate(() => { uiSound('open'); chime(1); lirelle.dropHover(true); });
  const logs = (await posted(page)).filter(m => m.startsWith('log:Son'));
  assert.deepEqual(logs, [
    'log:Son de démarrage impossible : pas de sortie son',
    "log:Son d'interface impossible : pas de sortie son",
    "log:Son d'interface impossible : pas de sortie son",
    'log:Son du dépôt impossible : pas de sortie son',
  ]);
  assert.ok(await page.evaluate(() => micQuietUntil > Date.now()), 'the microphone still keeps still');
  assert.deepEqual(page.errors, []);
});
