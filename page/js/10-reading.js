// The reading engine: pieces, speech requests, announcements, playing and the rate.

const MARKS = '.!?…';

// Cuts a sentence that the program could not speak whole into pieces it can, at blanks, so that
// nothing is silently dropped. Without a blank in reach the cut falls between two characters.
function cutLong(sentence) {
  const out = [];
  let rest = sentence.trim();
  while (rest.length > SPEECH_CHARS) {
    let at = -1;
    for (let k = SPEECH_CHARS; k > 0; k--) {
      if (/\s/.test(rest[k])) { at = k; break; }
    }
    if (at <= 0) {
      at = SPEECH_CHARS;
      const code = rest.charCodeAt(at - 1);
      if (code >= 0xd800 && code <= 0xdbff) at--;
    }
    out.push(rest.slice(0, at).trim());
    rest = rest.slice(at).trim();
  }
  if (rest) out.push(rest);
  return out;
}

// The sentences of a paragraph, each with the white space that ends it. Marks that open a
// paragraph stay with the sentence they precede.
function sentences(paragraph) {
  const found = paragraph.match(/[.!?…]*[^.!?…]+(?:[.!?…]+|$)\s*/gu);
  return found && found.length ? found : [paragraph];
}

function pieces(titre, texte) {
  const title = String(titre ?? '');
  const out = [{ text: title.replace(/[.!?…:]+$/u, '') + '.', p: -1 }];
  const paragraphs = String(texte ?? '').split(/\n\s*\n/).map(x => x.trim()).filter(Boolean);
  paragraphs.forEach((paragraph, p) => {
    let buffer = '';
    const flush = () => {
      if (buffer.trim()) out.push({ text: buffer.trim(), p });
      buffer = '';
    };
    for (const sentence of sentences(paragraph)) {
      if (sentence.trim().length > SPEECH_CHARS) {
        flush();
        for (const part of cutLong(sentence)) out.push({ text: part, p });
        continue;
      }
      if (buffer && buffer.length + sentence.length > PIECE_CHARS) flush();
      buffer += sentence;
    }
    flush();
  });
  return out;
}

// One speech request; reader.audio or reader.audioError settles it. There is no time-out: the
// program answers every request that it received.
function tts(text) {
  const id = ++seq;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    post(`tts:${id}:${text}`);
  });
}

function clip(s, i) {
  const key = `${s}:${i}`;
  let c = clips.get(key);
  if (!c) {
    c = tts(doc.sections[s].pieces[i].text);
    clips.set(key, c);
    // A failed request is forgotten, so that the next attempt asks again.
    c.catch(() => { if (clips.get(key) === c) clips.delete(key); });
  }
  return c;
}

function nextPos(s, i) {
  if (!doc) return null;
  if (i + 1 < doc.sections[s].pieces.length) return { s, i: i + 1 };
  if (s + 1 < doc.sections.length) return { s: s + 1, i: 0 };
  return null;
}
function prevPos(s, i) {
  if (!doc) return null;
  if (i > 0) return { s, i: i - 1 };
  if (s > 0) return { s: s - 1, i: doc.sections[s - 1].pieces.length - 1 };
  return null;
}

function speed() {
  return RATES[rateIndex] * (fast ? FAST : 1);
}

// A short announcement. The reading and the agent always go before it. Its promise resolves when
// it has ended, was stopped, failed or could not play.
function say(text) {
  if (!visible) return Promise.resolve();
  const my = ++sayToken;
  return new Promise(resolve => {
    tts(text).then(url => {
      if (my !== sayToken || !visible || playing || talk) { resolve(); return; }
      announce.pause();
      announce.src = url;
      announce.defaultPlaybackRate = announce.playbackRate = RATES[rateIndex];
      // An output that plays without ever ending must not hold the page.
      const longest = text.length / 12 / RATES[rateIndex] + 3;
      let over = false;
      const onEvent = () => end();
      const end = () => {
        if (over) return;
        over = true;
        clearTimeout(timer);
        for (const type of ['ended', 'pause', 'error']) announce.removeEventListener(type, onEvent);
        resolve();
      };
      const timer = setTimeout(() => {
        journal(`Annonce sans fin après ${Math.round(longest)} s (sortie son bloquée ?) : la suite continue.`);
        end();
      }, longest * 1000);
      if (endAnnounce) endAnnounce();
      endAnnounce = end;
      announceEnd = new Promise(r => setTimeout(r, longest * 1000));
      announce.play().then(() => {
        if (over) return;
        for (const type of ['ended', 'pause', 'error']) announce.addEventListener(type, onEvent);
      }, end);
    }, () => resolve());
  });
}

function afterAnnounce(fn) {
  if (announce.paused || announce.ended) { fn(); return; }
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    announce.removeEventListener('ended', once);
    fn();
  };
  announce.addEventListener('ended', once);
  announceEnd.then(once);
}

function stopAnnounce() {
  sayToken++;
  announce.pause();
}

function play(s, i, dir = 1) {
  endRewind();
  const my = ++token;
  cur = { s, i };
  journal(`Lecture : chapitre ${s + 1}, morceau ${i + 1} sur ${doc.sections[s].pieces.length}`);
  playing = true;
  waiting = false;
  everPlayed = true;
  atEnd = false;
  if (shown !== s) showSection(dir);
  highlight();
  setPlaying(true);
  const mine = clip(s, i);
  // Two pieces ahead, across section ends, so that the next clip is ready when this one ends.
  let ahead = nextPos(s, i);
  for (let k = 0; k < 2 && ahead; k++) {
    clip(ahead.s, ahead.i).catch(() => {});
    ahead = nextPos(ahead.s, ahead.i);
  }
  mine.then(url => {
    if (my !== token || !playing) return;
    stopAnnounce();
    audioKey = `${s}:${i}`;
    audio.src = url;
    audio.defaultPlaybackRate = audio.playbackRate = speed();
    audio.play().catch(() => {});
  }, err => {
    if (my !== token) return;
    const line = firstLine(err);
    journal(`Voix indisponible, lecture en pause : ${line}`);
    pause();
    toast(line, 'c-close', 5000);
  });
}

audio.addEventListener('ended', () => advance(token));
audio.addEventListener('error', () => {
  const e = audio.error;
  if (e) journal(`Erreur du lecteur audio : ${e.message || e.code}`);
});

function advance(my) {
  if (my !== token || !playing) return;
  const next = nextPos(cur.s, cur.i);
  if (!next) {
    if (doc.done) { finish(); return; }
    journal("Attente : la suite du document n'est pas prête.");
    waiting = true;
    playing = false;
    setPlaying(false);
    toast('La suite arrive…');
    return;
  }
  let gap = 60;
  if (next.s !== cur.s) {
    gap = 900;
    chime(1);
  } else if (doc.sections[next.s].pieces[next.i].p !== doc.sections[cur.s].pieces[cur.i].p) {
    gap = 350;
  }
  setTimeout(() => {
    if (my === token && playing) play(next.s, next.i, 1);
  }, gap);
}

function pause() {
  if (playing || waiting) journal(`Pause : chapitre ${cur.s + 1}, morceau ${cur.i + 1}`);
  endRewind();
  playing = false;
  waiting = false;
  token++;
  audio.pause();
  stopAnnounce();
  setPlaying(false);
}

function hasSections() {
  return !!(doc && doc.sections.length);
}

function resume() {
  if (!hasSections()) return;
  endRewind();
  if (audioKey === `${cur.s}:${cur.i}` && audio.currentTime > 0 && !audio.ended) {
    playing = true;
    setPlaying(true);
    audio.playbackRate = speed();
    audio.play().catch(() => {});
  } else {
    play(cur.s, cur.i, 0);
  }
}

function toggle() {
  if (playing) pause(); else resume();
}

function go(delta) {
  if (!hasSections()) return;
  const target = cur.s + delta;
  if (target < 0) {
    chime(-1);
    play(cur.s, 0, -1);
  } else if (target >= doc.sections.length) {
    chime(0);
    pause();
    say(doc.done ? "C'est le dernier chapitre." : "La suite n'est pas encore prête.");
  } else {
    chime(delta);
    play(target, 0, delta);
  }
}

function finish() {
  journal('Fin du document.');
  playing = false;
  waiting = false;
  atEnd = true;
  setPlaying(false);
  chime(0);
  const finished = doc;
  setTimeout(() => { if (doc === finished && !playing) say('Fin du document.'); }, 500);
  setBar(100);
}

function setRate(i) {
  rateIndex = Math.min(RATES.length - 1, Math.max(0, Math.round(Number(i)) || 0));
  audio.playbackRate = speed();
  announce.playbackRate = RATES[rateIndex];
  const label = fr(RATES[rateIndex]) + '×';
  const slider = $('speed');
  slider.value = String(rateIndex);
  slider.setAttribute('aria-valuetext', label);
  $('speedValue').textContent = label;
}
