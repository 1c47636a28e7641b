// The word heard. The service's clips carry no word times, so they are estimated: the pauses of
// the clip's voice are matched with the punctuation of the text, and between two pauses the words
// share the time by their syllables. The voice parts are also the phrases of the rewind keys.

// The voice spells some signs out in words.
const SIGN_SYLLABLES = { '<': 5, '>': 5, '≤': 8, '≥': 8, '^': 2, '~': 3, '@': 3, '%': 2, '€': 2, '&': 1, '+': 1, '=': 2 };
const VOWEL_RUNS = /[aeiouyà-æè-ïò-öø-üýÿœ]+/g;
const SILENT_E = /[^aeiouyà-æè-ïò-öø-üýÿœ]es?$/;
const SILENCE_LEVEL = 0.05;   // of the loudest frame: 26 dB below it
const QUIET_FRAMES = 15;      // 150 ms of silence end a part
const MARK_LEAD = 0.1;        // a phrase starts 80 ms before its voice: show its first word at once
const BAND_WORDS = 32;        // how far a part's last word may stray from where its time puts it
// Ending a part on a word without a pause mark, with a comma and the like, at a sentence's end:
// a pause without punctuation is not likely.
const END_COST = [3, 0.5, 0];

// The stretches where the voice speaks, in seconds, from 10 ms frames of one channel.
function speechParts(data, rate) {
  const size = Math.round(rate / 100);
  const count = size > 0 ? Math.floor(data.length / size) : 0;
  const levels = new Float64Array(count);
  let loudest = 0;
  for (let k = 0; k < count; k++) {
    let sum = 0;
    for (let j = k * size, end = j + size; j < end; j++) sum += data[j] * data[j];
    levels[k] = Math.sqrt(sum / size);
    if (levels[k] > loudest) loudest = levels[k];
  }
  // Pure silence holds no voice at all, rather than one part as long as the clip.
  if (!(loudest > 0)) return [];
  const threshold = SILENCE_LEVEL * loudest;
  const parts = [];
  let open = -1, quiet = 0;
  for (let k = 0; k < count; k++) {
    if (levels[k] >= threshold) {
      if (open < 0) open = k;
      quiet = 0;
    } else if (open >= 0 && ++quiet === QUIET_FRAMES) {
      parts.push({ from: open / 100, to: (k - QUIET_FRAMES + 1) / 100 });
      open = -1;
      quiet = 0;
    }
  }
  if (open >= 0) parts.push({ from: open / 100, to: (count - quiet) / 100 });
  return parts;
}

// About how many syllables the voice says for a word as displayed.
function syllables(w) {
  const core = w.replace(/[^\p{L}\p{N}]+$/u, '');
  // An acronym or a key name is spelled.
  if (/^[A-Z]{1,5}$/.test(core)) return core.length;
  let count = 0;
  for (const c of w) count += SIGN_SYLLABLES[c] || 0;
  for (const run of w.match(/[0-9]+/g) || []) count += 1 + 1.2 * (run.length - 1);
  const letters = w.toLowerCase().replace(/[^a-zà-öø-ÿœæ]/g, '');
  const runs = (letters.match(VOWEL_RUNS) || []).length;
  count += runs;
  if (runs > 1 && SILENT_E.test(letters)) count -= 1;
  return count;
}

// The pause that the punctuation ending a word asks for: 2 for a sentence, 1 for a clause.
function pauseAfter(w) {
  if (/[.!?…]["'»”)\]]*$/u.test(w)) return 2;
  if (/[,;:—–)]["'»”)\]]*$/u.test(w)) return 1;
  return 0;
}

// The start time of every word of the text for the given speech parts: a dynamic programming over
// which word ends each part, a pause being likelier after punctuation, then the time of each part
// shared by syllables.
function wordTimes(text, parts) {
  const words = [];
  for (const m of String(text).matchAll(/\S+/g)) {
    const syl = syllables(m[0]);
    const pause = pauseAfter(m[0]);
    if (syl > 0) words.push({ at: m.index, len: m[0].length, syl, pause });
    else if (words.length) words[words.length - 1].pause = Math.max(words[words.length - 1].pause, pause);
  }
  const n = words.length;
  if (!n || !parts || !parts.length) return [];
  // More parts than words: a noisy clip, taken as one part.
  if (parts.length > n) parts = [{ from: parts[0].from, to: parts[parts.length - 1].to }];
  const m = parts.length;
  const S = new Float64Array(n + 1);
  for (let j = 0; j < n; j++) S[j + 1] = S[j] + words[j].syl;
  const total = parts.reduce((sum, p) => sum + Math.max(0, p.to - p.from), 0);
  const ends = total > 0 ? bestEnds(words, parts, S, total / S[n]) : evenEnds(n, m);
  const out = [];
  let a = 0;
  ends.forEach((j, k) => {
    const { from, to } = parts[k];
    const span = S[j + 1] - S[a];
    for (let x = a; x <= j; x++) {
      out.push({ at: words[x].at, len: words[x].len, start: from + (to - from) * (S[x] - S[a]) / span });
    }
    a = j + 1;
  });
  return out;
}

// The last word of each part. Part k may end only on words k to n − m + k; the search is also kept
// to a band around a path that follows the parts' times, so that a long piece with many parts
// never stalls the page. The band holds every word of an ordinary piece, where the search is exact.
function bestEnds(words, parts, S, rate) {
  const n = words.length, m = parts.length;
  const centre = bandCentre(parts, S, n);
  const lo = k => Math.max(k, centre[k] - BAND_WORDS);
  const hi = k => Math.min(n - m + k, centre[k] + BAND_WORDS);
  const fit = (k, a, b) => {
    const u = S[b + 1] - S[a];
    const d = (parts[k].to - parts[k].from) / rate - u;
    return d * d / (u + 2);
  };
  const endCost = (k, j) => (k === m - 1 ? 0 : END_COST[words[j].pause]);
  // Row k holds part k's ends lo(k) … hi(k); Infinity where no path of ends reaches.
  const best = [], from = [];
  for (let k = 0; k < m; k++) {
    const low = lo(k), row = new Float64Array(hi(k) - low + 1).fill(Infinity), back = new Int32Array(row.length);
    for (let j = low; j <= hi(k); j++) {
      if (k === 0) {
        row[j - low] = fit(0, 0, j) + endCost(0, j);
        continue;
      }
      let least = Infinity, at = -1;
      const prev = best[k - 1], prevLow = lo(k - 1);
      for (let i = prevLow, top = Math.min(hi(k - 1), j - 1); i <= top; i++) {
        const c = prev[i - prevLow] + fit(k, i + 1, j);
        if (c < least) { least = c; at = i; }
      }
      if (at >= 0) {
        row[j - low] = least + endCost(k, j);
        back[j - low] = at;
      }
    }
    best.push(row);
    from.push(back);
  }
  const ends = new Array(m);
  ends[m - 1] = n - 1;
  for (let k = m - 1; k > 0; k--) ends[k - 1] = from[k][ends[k] - lo(k)];
  return ends;
}

// A path of part ends that can always be walked: each part ends on the word where its share of
// the time puts it, moved back where needed so that every part keeps at least one word.
function bandCentre(parts, S, n) {
  const m = parts.length;
  const lengths = parts.map(p => Math.max(0, p.to - p.from));
  const total = lengths.reduce((a, b) => a + b, 0);
  const centre = new Array(m);
  let elapsed = 0, j = 0;
  for (let k = 0; k < m; k++) {
    elapsed += lengths[k];
    const target = S[n] * elapsed / total;
    while (j < n - 1 && S[j + 1] < target) j++;
    centre[k] = Math.min(n - m + k, Math.max(k, j));
  }
  centre[m - 1] = n - 1;
  for (let k = m - 2; k >= 0; k--) centre[k] = Math.min(centre[k], centre[k + 1] - 1);
  return centre;
}

// Parts of no length at all: the words are spread evenly over them.
function evenEnds(n, m) {
  return Array.from({ length: m }, (_, k) => Math.round(n * (k + 1) / m) - 1);
}

// The timing of each clip promise: `timing` holds the promise of it (null when the clip cannot be
// decoded), `timingNow` the timing once known. Both go with the clip.
const timing = new WeakMap();
const timingNow = new WeakMap();
let measurer = null;

function timingOf(c) {
  let t = timing.get(c);
  if (t) return t;
  t = Promise.resolve(c).then(url => measure(url).then(tm => {
    if (!tm.parts.length) journal(`Minutage des mots : aucune voix trouvée dans un extrait de ${tm.duration.toFixed(2)} s.`);
    timingNow.set(c, tm);
    return tm;
  }, err => {
    journal(`Minutage des mots impossible : ${firstLine(err)}`);
    return null;
  }), () => null); // a failed speech request is reported where it is played
  timing.set(c, t);
  return t;
}

// Decodes a clip and finds its voice. An offline context decodes without opening a sound output;
// at 24,000 samples per second it keeps the voice up to 12 kHz and halves the measuring of 48,000.
async function measure(url) {
  const bytes = await (await fetch(url)).arrayBuffer();
  if (!measurer) measurer = new OfflineAudioContext(1, 1, 24000);
  const buffer = await measurer.decodeAudioData(bytes);
  return { parts: speechParts(buffer.getChannelData(0), buffer.sampleRate), duration: buffer.duration };
}

// The word plan of the text on the screen, kept until the text or its timing changes.
let plan = null;
const wordMark = new Highlight();
CSS.highlights.set('word', wordMark);

function markWord(f) {
  wordMark.clear();
  const el = currentPieceElement();
  const node = el && el.firstChild;
  if (!node || node.nodeType !== Node.TEXT_NODE) return;
  const c = clips.get(`${cur.s}:${cur.i}`);
  let tm = null;
  if (c) {
    timingOf(c);
    const now = timingNow.get(c);
    if (now && now.parts.length) tm = now;
  }
  const text = node.data;
  if (!plan || plan.text !== text || plan.tm !== tm) {
    plan = { text, tm, words: wordTimes(text, tm ? tm.parts : [{ from: 0, to: 1 }]) };
  }
  const words = plan.words;
  if (!words.length) return;
  const heard = tm ? f * tm.duration + MARK_LEAD : f;
  // The last word started by then: the starts grow, so a binary search finds it.
  let low = 0, high = words.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (words[mid].start <= heard) low = mid; else high = mid - 1;
  }
  const range = document.createRange();
  range.setStart(node, words[low].at);
  range.setEnd(node, words[low].at + words[low].len);
  wordMark.add(range);
}
