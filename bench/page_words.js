// The word highlight's costs in Chromium: word times and clip measuring for a typical piece and
// for the longest one the program speaks, and the progress update (bar and mark) while a piece
// plays. Run by hand: node bench/page_words.js (needs tests/page's npm packages, espeak-ng, sox
// and lame). Figures go to bench/README.md.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, openPage, call, waitFor } = require('../tests/page/harness');

const SENTENCES = ['Le conseil municipal se réunit mardi à dix-huit heures, salle des fêtes.',
  'La place du marché sera fermée trois jours pour les travaux.', 'Les inscriptions à la cantine ouvrent le 4 mai 2026.',
  'Un bus remplace la ligne douze, toutes les vingt minutes.', 'Merci de votre patience et de votre compréhension.'];
// Sentences up to about `chars` characters, then words of the next one up to exactly that length.
function piece(chars) {
  let text = '';
  for (let k = 0; ; k++) {
    const words = SENTENCES[k % SENTENCES.length].split(' ');
    for (const word of words) {
      if (text.length + 1 + word.length > chars) return text;
      text += (text ? ' ' : '') + word;
    }
  }
}

function speak(text, dir, name) {
  const raw = path.join(dir, `${name}.wav`), trim = path.join(dir, `${name}-trim.wav`), mp3 = path.join(dir, `${name}.mp3`);
  execFileSync('espeak-ng', ['-v', 'fr', '-s', '170', '-w', raw, text]);
  execFileSync('sox', [raw, trim, 'silence', '1', '0.02', '1%', 'reverse', 'silence', '1', '0.02', '1%', 'reverse']);
  execFileSync('lame', ['--quiet', '--resample', '22.05', '-m', 'm', '-V', '9', trim, mp3]);
  return 'data:audio/mpeg;base64,' + fs.readFileSync(mp3).toString('base64');
}

// Median and slowest of `runs` timings of fn, in ms, measured in the page. The page's clock is
// coarse (0.1 ms), so each timing is of `batch` calls in a row, divided.
async function timeIn(page, body, arg, runs, batch = 1) {
  return page.evaluate(async ({ body, arg, runs, batch }) => {
    const fn = eval(`(${body})`);
    const times = [];
    for (let k = 0; k < runs; k++) {
      const t0 = performance.now();
      for (let b = 0; b < batch; b++) await fn(arg);
      times.push((performance.now() - t0) / batch);
    }
    times.sort((a, b) => a - b);
    return { median: times[times.length >> 1], max: times[times.length - 1] };
  }, { body: body.toString(), arg, runs, batch });
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lirelle-bench-'));
  const cases = [['typical', piece(200)], ['longest', piece(2000)]];
  const clips = Object.fromEntries(cases.map(([name, text]) => [name, speak(text, dir, name)]));
  const browser = await launch();
  const page = await openPage(browser);
  const rows = [];
  for (const [name, text] of cases) {
    const url = clips[name];
    const tm = await page.evaluate(async url => timingOf(Promise.resolve(url)), url);
    const words = await page.evaluate(text => wordTimes(text, [{ from: 0, to: 1 }]).length, text);
    const times = await timeIn(page, ({ text, parts }) => { wordTimes(text, parts); }, { text, parts: tm.parts }, 30, 10);
    const measured = await timeIn(page, url => timingOf(Promise.resolve(url)), url, 10);
    // The part of timingOf on the page's own thread: the decoding runs beside it.
    await page.evaluate(async url => {
      const bytes = await (await fetch(url)).arrayBuffer();
      window.decoded = await new OfflineAudioContext(1, 1, 24000).decodeAudioData(bytes);
    }, url);
    const parts = await timeIn(page, () => { speechParts(window.decoded.getChannelData(0), window.decoded.sampleRate); }, null, 10);
    rows.push({ name, chars: text.length, words, parts: tm.parts.length, seconds: tm.duration.toFixed(1), wordTimes: times, timingOf: measured, speechParts: parts });
  }

  // The progress update every 100 ms while the longest piece plays: the bar and the mark.
  const longest = cases[1][1];
  await page.evaluate(url => {
    const answer = window.host.answer;
    window.host.answer = (id, text) => (text.length > 1000 ? reader.audio(id, url) : answer(id, text));
  }, clips.longest);
  await call(page, 'reader.start', 'banc.txt');
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Banc', texte: longest }] });
  await waitFor(page, () => audioKey === '0:1' && !audio.paused && timingNow.get(clips.get('0:1')));
  const frame = await timeIn(page, () => { barSync(); }, null, 100, 10);
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });

  const ms = t => `${t.median.toFixed(3)} ms (slowest ${t.max.toFixed(3)})`;
  for (const r of rows) {
    console.log(`${r.name}: ${r.chars} characters, ${r.words} words, ${r.parts} speech parts in ${r.seconds} s`);
    console.log(`  wordTimes ${ms(r.wordTimes)}`);
    console.log(`  timingOf (fetch, decode, speech parts) ${ms(r.timingOf)}, of which speechParts on the page's thread ${ms(r.speechParts)}`);
  }
  console.log(`progress update while the longest piece plays (bar and mark): ${ms(frame)}`);
}

main().catch(e => { console.error(e); process.exit(1); });
