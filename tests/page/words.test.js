'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, openPage, call, waitFor } = require('./harness');

let browser, page;
before(async () => {
  browser = await launch();
  page = await openPage(browser);
});
after(async () => { await browser.close(); });

const PHRASE = JSON.parse(fs.readFileSync(path.join(__dirname, 'fixtures/phrase.json'), 'utf8'));
const PHRASE_CLIP = 'data:audio/mpeg;base64,' + fs.readFileSync(path.join(__dirname, 'fixtures/phrase.mp3')).toString('base64');

test('syllables and the pause after a word', async () => {
  const table = [
    // word, syllables, pause
    ['touche', 1, 0], ['étapes', 2, 0], ['PDF', 3, 0], ['PDF,', 3, 1], ['H', 1, 0], ['2026', 4.6, 0],
    ['<', 5, 0], ['≥', 8, 0], ['20%', 4.2, 0], ['€', 2, 0], ['soleil,', 2, 1], ['réveille.', 2, 2],
    ['rue', 1, 0], ['le', 1, 0], ['aimes', 1, 0], ['œuvre', 1, 0], ['Ensuite,', 2, 1], ['fin…', 1, 2], ['dit.»', 1, 2],
    ['quoi ?”', 1, 2], ['(note)', 1, 1], ['x;', 0, 1], ['a.b', 1, 0], ['—', 0, 1], [':', 0, 1], ['!', 0, 2], ['«', 0, 0],
  ];
  const got = await page.evaluate(rows => rows.map(([w]) => [w, syllables(w), pauseAfter(w)]), table);
  for (const [k, [w, syl, pause]] of table.entries()) {
    assert.ok(Math.abs(got[k][1] - syl) < 1e-9, `syllables(${w}) = ${got[k][1]}, not ${syl}`);
    assert.equal(got[k][2], pause, `pauseAfter(${w})`);
  }
});

test('speech parts: 150 ms of silence end a part, at the end of its last loud frame', async () => {
  // At 1,000 samples per second a frame is 10 samples. The quiet stretches hold a murmur below 5 %
  // of the loudest frame, so only the threshold tells them from the voice.
  const got = await page.evaluate(() => {
    const clip = (spans, rate) => {
      const out = [];
      for (const [ms, level] of spans) {
        for (let k = 0; k < ms * rate / 1000; k++) out.push(level * (k % 2 ? 1 : -1));
      }
      return Float32Array.from(out);
    };
    const loud = 0.5, murmur = 0.02;
    return {
      // 200 ms splits; 140 ms does not; a last stretch of 100 ms of quiet is not part of the voice.
      gaps: speechParts(clip([[300, loud], [200, murmur], [300, loud], [140, murmur], [200, loud], [100, murmur]], 1000), 1000),
      // Exactly 150 ms split, 149 ms (as 14 frames and some samples) do not.
      edge: speechParts(clip([[100, loud], [150, murmur], [100, loud], [149, murmur], [100, loud]], 1000), 1000),
      // A frame at the threshold counts as voice; a part open at the end closes there.
      threshold: speechParts(clip([[50, loud], [200, 0.025], [30, loud]], 1000), 1000),
      // 22,050 per second: frames of 221 samples, times still counted in frames.
      cd: speechParts(clip([[500, loud], [300, 0], [500, loud]], 22050), 22050),
      silence: speechParts(new Float32Array(4410), 44100),
      empty: speechParts(new Float32Array(0), 44100),
      short: speechParts(new Float32Array(5).fill(0.3), 1000),
    };
  });
  assert.deepEqual(got.gaps, [{ from: 0, to: 0.3 }, { from: 0.5, to: 1.14 }]);
  assert.deepEqual(got.edge, [{ from: 0, to: 0.1 }, { from: 0.25, to: 0.59 }]);
  assert.deepEqual(got.threshold, [{ from: 0, to: 0.28 }]);
  assert.equal(got.cd.length, 2);
  assert.equal(got.cd[0].from, 0);
  assert.ok(Math.abs(got.cd[0].to - 0.5) <= 0.02 && Math.abs(got.cd[1].from - 0.8) <= 0.02, JSON.stringify(got.cd));
  assert.deepEqual([got.silence, got.empty, got.short], [[], [], []]);
});

test('word times: shared by syllables, cut at the pauses, parts and words merged', async () => {
  const got = await page.evaluate(() => {
    const starts = (text, parts) => wordTimes(text, parts).map(w => [text.slice(w.at, w.at + w.len), +w.start.toFixed(4)]);
    return {
      // No timing: one part from 0 to 1, shared by syllables (quatre counts 1).
      untimed: starts('un deux trois quatre', [{ from: 0, to: 1 }]),
      // One pause in the middle, after the comma: the second part starts on the word after it.
      comma: starts('Le chat dort au soleil, puis il se réveille.', [{ from: 0, to: 1 }, { from: 1.2, to: 2.2 }]),
      // Two parts, one word: one part from the first start to the last end.
      merged: starts('Bonjour.', [{ from: 0.1, to: 0.3 }, { from: 0.5, to: 0.9 }]),
      // A lone dash is never a word of its own; its pause goes to the word before it.
      dash: starts('Il pleut — vraiment beaucoup', [{ from: 0, to: 0.5 }, { from: 0.8, to: 2 }]),
      nothing: [starts('', [{ from: 0, to: 1 }]), starts(' — : ! ', [{ from: 0, to: 1 }]), starts('mot', [])],
    };
  });
  assert.deepEqual(got.untimed, [['un', 0], ['deux', 0.25], ['trois', 0.5], ['quatre', 0.75]]);
  assert.deepEqual(got.comma.map(w => w[0]), ['Le', 'chat', 'dort', 'au', 'soleil,', 'puis', 'il', 'se', 'réveille.']);
  assert.equal(got.comma[5][1], 1.2, `"puis" starts the second part: ${JSON.stringify(got.comma)}`);
  assert.ok(got.comma[4][1] < 1, 'soleil is in the first part');
  assert.deepEqual(got.merged, [['Bonjour.', 0.1]]);
  assert.deepEqual(got.dash.map(w => w[0]), ['Il', 'pleut', 'vraiment', 'beaucoup']);
  assert.equal(got.dash[2][1], 0.8, `the cut falls at the dash: ${JSON.stringify(got.dash)}`);
  assert.deepEqual(got.nothing, [[], [], []]);
});

test('the longest piece: every sentence found at its part, and a clip with many parts still timed', async () => {
  const got = await page.evaluate(() => {
    const SENTENCES = ['Le conseil se réunit mardi.', 'La place sera fermée trois jours.', 'Les inscriptions ouvrent en mai.',
      'Un bus remplace la ligne douze.', 'Merci de votre patience.', 'La mairie reste ouverte le samedi matin.'];
    let text = '';
    for (let k = 0; text.length < 1950; k++) text += (text ? ' ' : '') + SENTENCES[k % SENTENCES.length];
    // One part a sentence, as long as its syllables at 0.2 s each, with pauses between.
    const parts = [], firsts = [];
    let t = 0, at = 0;
    for (const sentence of text.split(/(?<=\.) /)) {
      const syl = sentence.split(' ').reduce((sum, w) => sum + syllables(w), 0);
      parts.push({ from: t, to: t + syl * 0.2 });
      firsts.push({ at, start: t });
      t += syl * 0.2 + 0.3;
      at += sentence.length + 1;
    }
    const timed = wordTimes(text, parts);
    const missed = firsts.filter(f => !timed.some(w => w.at === f.at && Math.abs(w.start - f.start) < 1e-9));
    // A noisy clip: 250 parts of uneven lengths for about 330 words.
    const noisy = [];
    for (let k = 0, from = 0; k < 250; k++) {
      const len = 0.05 + ((k * 37) % 11) / 20;
      noisy.push({ from, to: from + len });
      from += len + 0.2;
    }
    const many = wordTimes(text, noisy);
    const grows = many.every((w, k) => k === 0 || w.start >= many[k - 1].start);
    const inside = many.every(w => Number.isFinite(w.start) && w.start >= 0 && w.start <= noisy[noisy.length - 1].to);
    const partStarts = noisy.filter(p => many.some(w => w.start === p.from)).length;
    return { length: text.length, words: text.split(' ').length, parts: parts.length, timed: timed.length, missed, many: many.length, grows, inside, partStarts };
  });
  assert.ok(got.length >= 1950 && got.length <= 2000, `a piece of ${got.length} characters`);
  assert.ok(got.words > 2 * 32 + 1, 'more words than the search band holds');
  assert.equal(got.timed, got.words);
  assert.deepEqual(got.missed, [], `${got.missed.length} of ${got.parts} sentences not found at their part`);
  assert.equal(got.many, got.words);
  assert.ok(got.grows && got.inside, 'the start times grow and stay within the clip');
  assert.equal(got.partStarts, 250, 'every part starts on a word');
});

test('a clip that cannot be measured: no timing, one log line, nothing thrown', async () => {
  const got = await page.evaluate(async () => {
    const before = window.host.posted.length;
    // A short WAV of pure silence.
    const wav = new DataView(new ArrayBuffer(44 + 1600));
    const text = (at, s) => [...s].forEach((c, k) => wav.setUint8(at + k, c.charCodeAt(0)));
    text(0, 'RIFF'); wav.setUint32(4, 36 + 1600, true); text(8, 'WAVEfmt ');
    wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 1, true);
    wav.setUint32(24, 8000, true); wav.setUint32(28, 16000, true); wav.setUint16(32, 2, true); wav.setUint16(34, 16, true);
    text(36, 'data'); wav.setUint32(40, 1600, true);
    const silent = 'data:audio/wav;base64,' + btoa(String.fromCharCode(...new Uint8Array(wav.buffer)));
    const broken = Promise.resolve('data:audio/mpeg;base64,AAAAAAAA');
    const quiet = Promise.resolve(silent);
    const results = [await timingOf(broken), await timingOf(quiet), await timingOf(Promise.reject(new Error('pas de voix')))];
    const again = timingOf(broken) === timingOf(broken);
    return { results, again, logs: window.host.posted.slice(before) };
  });
  assert.equal(got.results[0], null);
  assert.deepEqual(got.results[1].parts, []);
  assert.ok(Math.abs(got.results[1].duration - 0.1) < 0.01);
  assert.equal(got.results[2], null);
  assert.ok(got.again, 'a clip is measured once');
  assert.equal(got.logs.length, 2, JSON.stringify(got.logs));
  assert.match(got.logs[0], /^log:Minutage des mots impossible : /);
  assert.match(got.logs[1], /^log:Minutage des mots : aucune voix trouvée dans un extrait de 0\.10 s\.$/);
  assert.deepEqual(page.errors, []);
});

// The highlighted text, or null.
const marked = () => {
  const ranges = [...(CSS.highlights.get('word') || [])];
  return ranges.length ? ranges.map(r => r.toString()).join('|') : null;
};

test('without a timing the words share the piece by syllables, in the title and in the text', async () => {
  const p = await openPage(browser);
  await p.evaluate(() => { window.host.mode = 'hold'; });
  await call(p, 'reader.start', 'essai.txt');
  await call(p, 'reader.event', { type: 'sections', items: [{ titre: 'Essai rapide', texte: 'un deux trois quatre cinq\n\nun — deux' }] });
  await waitFor(p, () => document.getElementById('title').textContent === 'Essai rapide');
  const got = await p.evaluate(marked => {
    const at = (i, f) => { cur = { s: 0, i }; highlight(); markWord(f); return eval(`(${marked})`)(); };
    return {
      title: [0, 0.45, 0.6, 1].map(f => at(0, f)),
      text: [0, 0.39, 0.5, 0.99, 1].map(f => at(1, f)),
      dash: [...new Set(Array.from({ length: 21 }, (_, k) => at(2, k / 20)))],
      elsewhere: (() => { shown = -1; markWord(0.5); return eval(`(${marked})`)(); })(),
    };
  }, marked.toString());
  // "Essai" counts 2 and "rapide" 2; quatre counts 1, so each of the five words has a fifth.
  assert.deepEqual(got.title, ['Essai', 'Essai', 'rapide', 'rapide']);
  assert.deepEqual(got.text, ['un', 'deux', 'trois', 'cinq', 'cinq']);
  assert.deepEqual(got.dash, ['un', 'deux']);
  assert.equal(got.elsewhere, null, 'nothing is marked without the piece on the screen');
});

test('a real clip: the word marked while it plays is within one word of the word spoken', async () => {
  const p = await openPage(browser);
  await call(p, 'reader.settings', { theme: 'braise', rate: 2, avatar: 100, avatarRange: [60, 200], voices: [], voice: null, keyEnd: 'abcd' }, null);
  await p.evaluate(url => {
    const answer = window.host.answer;
    window.host.answer = (id, text) => (text.includes('chat') ? reader.audio(id, url) : answer(id, text));
    window.samples = [];
    // Sampled in the page, so that the audio's time and the mark are read together: the progress
    // update runs right before, as a busy machine may delay its own timer.
    setInterval(() => {
      if (audioKey !== '0:1' || audio.paused) return;
      barSync();
      const ranges = [...CSS.highlights.get('word')];
      if (ranges.length) window.samples.push({ t: audio.currentTime, at: ranges[0].startOffset, text: ranges[0].toString() });
    }, 40);
  }, PHRASE_CLIP);
  await call(p, 'reader.start', 'essai.txt');
  await call(p, 'reader.event', { type: 'sections', items: [{ titre: 'Essai', texte: PHRASE.text }] });
  await waitFor(p, () => audioKey === '0:1' && audio.ended);
  const samples = await p.evaluate(() => window.samples);
  const words = [...PHRASE.text.matchAll(/\S+/g)].map(m => m.index);
  assert.ok(samples.length > 40, `${samples.length} samples`);
  const off = [];
  for (const s of samples) {
    const shown = words.indexOf(s.at);
    // The word spoken at t: the first word whose prefix of the sentence ends after t. The mark
    // leads the voice by 100 ms on purpose, so the word spoken by then counts too.
    const spoken = t => Math.min(PHRASE.ends.filter(end => end <= t).length, words.length - 1);
    if (shown < 0 || shown < spoken(s.t) - 1 || shown > spoken(s.t + 0.1) + 1) off.push(`${s.t.toFixed(2)} s: "${s.text}"`);
  }
  assert.deepEqual(off, [], 'marks more than one word away from the voice');
  const seen = new Set(samples.map(s => s.at));
  assert.ok(seen.size >= words.length - 2, `only ${seen.size} of ${words.length} words were marked`);
  assert.deepEqual(p.errors, []);
});
