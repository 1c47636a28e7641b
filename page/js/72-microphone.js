// The microphone and the voice detection: the microphone opens and closes only in a silence and
// after the need has lasted a while (a headset switches its mode and cuts the sound when it does),
// and frames of 30 ms decide whether somebody speaks, start an exchange and send the words.

// Counts are frames of 30 ms.
const VAD = { min: 0.012, ratio: 3.5, playing: 2, window: 12, start: 8, resume: 3, eager: 10, end: 20, before: 10, max: 1000 };
const MIC_WAIT = 5000;
const MIC_OPEN_AFTER = 2500;
const MIC_CLOSE_AFTER = 8000;
const MIC_STILL_MS = 600;      // a change of the microphone younger than this is not settled
const FRAME = 480;

let micChangedAt = 0, micWant = false, micWantSince = 0, micRetry = 0;
let capTail = 0;               // quiet frames still needed before words cut at the cap may start anew

// Runs on the audio thread: posts a copy of each full buffer, so the buffer refills at once.
const WORKLET = `class Frames extends AudioWorkletProcessor {
  constructor() { super(); this.buf = new Float32Array(${FRAME}); this.n = 0; }
  process(inputs) {
    const input = inputs[0];
    const samples = input && input[0];
    if (samples) {
      for (let k = 0; k < samples.length; k++) {
        this.buf[this.n++] = samples[k];
        if (this.n === ${FRAME}) { this.port.postMessage(this.buf.slice()); this.n = 0; }
      }
    }
    return true;
  }
}
registerProcessor('frames', Frames);`;

// The recording as 16 kHz mono 16-bit WAV, in Base64.
function wav(frames) {
  const n = frames.reduce((sum, f) => sum + f.length, 0);
  const bytes = new Uint8Array(44 + 2 * n);
  const view = new DataView(bytes.buffer);
  const ascii = (at, text) => { for (let k = 0; k < text.length; k++) bytes[at + k] = text.charCodeAt(k); };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + 2 * n, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 16000, true);
  view.setUint32(28, 32000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, 2 * n, true);
  let at = 44;
  for (const frame of frames) {
    for (const x of frame) {
      const v = Number.isNaN(x) ? 0 : Math.trunc(Math.min(1, Math.max(-1, x)) * 32767);
      view.setInt16(at, v, true);
      at += 2;
    }
  }
  // In slices, so that no single conversion takes too many arguments.
  let binary = '';
  for (let k = 0; k < bytes.length; k += 32768) binary += String.fromCharCode.apply(null, bytes.subarray(k, k + 32768));
  return btoa(binary);
}

function playsNow(a) {
  return !a.paused && !a.ended;
}

function micWanted() {
  if (onboard) return false;
  return (visible && !mini) || playing || waiting || heldByWindow || !!talk || Date.now() < talkUntil;
}

function otherSound() {
  return rewinding || !!hum || Date.now() < micQuietUntil || [announce, answer, preview, guide].some(playsNow);
}

function hearing(on) {
  document.body.classList.toggle('hearing', on);
  stateSync();
}

function vad(pcm) {
  let sum = 0;
  for (const x of pcm) sum += x * x;
  const rms = Math.sqrt(sum / (pcm.length || 1));
  const sounding = rewinding || [audio, announce, answer, preview].some(playsNow);
  const loud = rms > Math.max(VAD.min, noise * VAD.ratio) * (sounding ? VAD.playing : 1);

  if (report) {
    if (report.listening) reportFrame(pcm, loud);
    return;
  }
  if ((settingsOpen && !settingsByVoice) || !micWanted()) return;

  const s = speech;
  if (!s) {
    noise += (rms - noise) * (loud ? 0.002 : 0.05);
    // Words cut at the cap still going on are the same question, not a new one.
    if (capTail > 0) {
      capTail = loud ? VAD.end : capTail - 1;
      return;
    }
    recent.push({ pcm, loud });
    if (recent.length > VAD.window + VAD.before) recent.shift();
    if (recent.slice(-VAD.window).filter(f => f.loud).length < VAD.start) return;
    const frames = recent.map(f => f.pcm);
    recent = [];
    journal(`Parole détectée : niveau ${rms.toFixed(4)}, bruit de la pièce ${noise.toFixed(4)}` +
      (sounding ? ", pendant un son de l'application" : ''));
    const t = beginTalk();
    speech = { talk: t, frames, quiet: 0, loud: 0, asked: false };
    hearing(true);
    return;
  }

  s.frames.push(pcm);
  if (!loud) {
    s.loud = 0;
    s.quiet += 1;
  } else if (++s.loud >= VAD.resume) {
    s.quiet = 0;
    if (s.asked) {
      journal('La personne parle encore : la demande anticipée est annulée.');
      s.asked = false;
      post('ask-cancel');
      s.talk = renumberTalk(s.talk);
    }
  }
  if (!s.asked && s.quiet >= VAD.eager) {
    s.asked = true;
    ask(s.talk, { audio: wav(s.frames) });
  }
  const capped = s.frames.length >= VAD.max;
  if (s.quiet >= VAD.end || capped) {
    journal(`Fin de parole : ${30 * s.frames.length} ms enregistrées` + (capped ? ' (durée maximale atteinte)' : ''));
    if (!s.asked) ask(s.talk, { audio: wav(s.frames) });
    speech = null;
    if (capped) capTail = VAD.end;
    hearing(false);
  }
}

// The words go on after an early request: the exchange takes a new number and nothing of the old
// one survives (its clips, its actions, its answer text, a clip playing), so a late answer of the
// old number finds no exchange to act on.
function renumberTalk(old) {
  answer.onended = answer.onerror = null;
  answer.pause();
  if (old.ai && chat.includes(old.ai)) dropChat(old.ai);
  turn += 1;
  talk = { id: turn, clips: [], speaking: false, ended: false, actions: [], you: old.you, ai: null };
  if (talk.you) { talk.you.text = '…'; renderChat(); }
  stateSync();
  return talk;
}

function micSync() {
  const want = micWanted();
  if (want !== micWant) {
    micWant = want;
    micWantSince = Date.now();
  }
  clearTimeout(micRetry);
  if (micBusy || !!mic === want || (want && micError)) return;
  const wait = (want ? MIC_OPEN_AFTER : MIC_CLOSE_AFTER) - (Date.now() - micWantSince);
  if (wait > 0) {
    micRetry = setTimeout(micSync, wait + 50);
    return;
  }
  let held = false;
  if (otherSound() || playsNow(audio)) {
    if (otherSound() || !(want && visible && !mini)) {
      micRetry = setTimeout(micSync, 300);
      return;
    }
    // Only the reading sounds, and the open reader waits for the microphone: a short hold.
    pause();
    heldByWindow = true;
    held = true;
  }
  if (!want) {
    micOff();
    return;
  }
  micOpen(held);
}

function withinMicWait(promise) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new DOMException(`pas de réponse après ${MIC_WAIT / 1000} s`, 'TimeoutError')), MIC_WAIT);
    promise.then(v => { clearTimeout(timer); resolve(v); }, e => { clearTimeout(timer); reject(e); });
  });
}

async function micOpen(held) {
  micBusy = true;
  journal('Demande du micro…');
  const attempt = { late: false };
  let stream = null, ctx = null;
  try {
    const request = navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    request.then(granted => {
      if (!attempt.late) return;
      for (const track of granted.getTracks()) track.stop();
      journal('Le micro a répondu trop tard : il est refermé.');
    }, () => {});
    stream = await withinMicWait(request);
    ctx = new AudioContext({ sampleRate: 16000 });
    // The page has no origin of its own for a blob, so the module comes as a data URL.
    await withinMicWait(ctx.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(WORKLET)));
    const node = new AudioWorkletNode(ctx, 'frames', { numberOfOutputs: 0 });
    node.port.onmessage = e => vad(e.data);
    ctx.createMediaStreamSource(stream).connect(node);
    // A context that is never allowed to run would hold the opening for good.
    await withinMicWait(ctx.resume());
    const track = stream.getAudioTracks()[0];
    if (track) track.onended = () => micOff();
    mic = { stream, ctx };
    const settings = track && track.getSettings ? track.getSettings() : {};
    journal(`Micro ouvert : ${(track && track.label) || 'sans nom'}, ${JSON.stringify(settings || {})}`);
  } catch (e) {
    attempt.late = true;
    if (stream) for (const track of stream.getTracks()) track.stop();
    if (ctx) ctx.close().catch(() => {});
    const why = e && typeof e === 'object' && 'message' in e ? `${e.name || ''} ${e.message}` : ` ${String(e)}`;
    journal(`Micro indisponible : ${why}`);
    micError = true;
    warnNoMic();
  }
  micBusy = false;
  micChangedAt = Date.now();
  if (held) micSettled().then(() => { if (heldByWindow) goOnAfterWindow(); });
}

function warnNoMic() {
  if (micWarned) return;
  micWarned = true;
  addChat('act', 'Le micro n\'est pas disponible. Vous pouvez écrire votre question ici, avec la touche C.');
  toast('Le micro n\'est pas disponible', 'c-close', 4000);
  say('Le micro n\'est pas disponible. Vous pouvez écrire vos questions avec la touche C.');
}

function micOff() {
  stopReport('le micro est fermé');
  if (!mic) return;
  for (const track of mic.stream.getTracks()) {
    track.onended = null;
    track.stop();
  }
  mic.ctx.close().catch(() => {});
  mic = null;
  micChangedAt = Date.now();
  journal('Micro fermé.');
  recent = [];
  capTail = 0;
  // Words cut in the middle are not a question.
  if (speech) cancelTalk();
}

function micSettled() {
  const until = Date.now() + MIC_WAIT;
  const settled = () => !micBusy && Date.now() - micChangedAt > MIC_STILL_MS;
  return new Promise(resolve => {
    const check = () => {
      if (settled() || Date.now() >= until) resolve();
      else setTimeout(check, 100);
    };
    check();
  });
}

if (navigator.mediaDevices) navigator.mediaDevices.addEventListener('devicechange', () => { micError = false; });
setInterval(micSync, 1000);
