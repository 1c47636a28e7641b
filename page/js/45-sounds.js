// Interface sounds, all made here with Web Audio: the panel and step sounds, the reading's chime,
// the start sound, the window's grow and shrink with their hold on the reading, and the drop hum.
// After a sound the microphone keeps still, so that a headset never switches its mode under it.

const MIC_QUIET = 1500;       // ms without opening or closing the microphone after a sound starts
const HALL_TAIL = 2;          // s until the hall has faded some 40 dB below the note that fed it
let micQuietUntil = 0;        // no change of the microphone before this time (Date.now())

const AIRY = { attack: 0.05, detune: 7, halo: 1 };
const WINDOW_NOTES = { gap: 0.08, len: 1.1, vol: 0.023, attack: 0.025, detune: 3, partials: [[2, 0.12]], halo: 0.8 };
const UI_SOUNDS = {
  open: { notes: [659.25, 987.77], ...AIRY, gap: 0.09, len: 1.1, vol: 0.05 },
  close: { notes: [987.77, 659.25], ...AIRY, gap: 0.08, len: 0.9, vol: 0.045 },
  step: () => click(1800),
  back: () => click(1400),
  grow: { notes: [440, 587.33, 739.99], ...WINDOW_NOTES },
  shrink: { notes: [739.99, 587.33, 440], ...WINDOW_NOTES },
};

let sound = null;             // the live audio context
let room = null;              // the hall of the latest context that asked for one
let hum = null;               // {ctx, out, oscs} while a file is over the bubble
const clickNoise = new WeakMap();

function liveContext() {
  if (!sound) sound = new AudioContext();
  if (sound.state !== 'running') sound.resume().catch(() => {});
  return sound;
}

// Notes one after the other; gives the seconds until the last one is over, its hall included.
function tones(freqs, { gap = 0.09, len = 0.22, vol = 0.12, attack = 0.015, detune = 0, halo = 0, partials = [], start = 0, ctx } = {}) {
  const c = ctx || liveContext();
  freqs.forEach((f, k) => {
    const t = c.currentTime + start + k * gap;
    const env = c.createGain();
    env.gain.setValueAtTime(0, t);
    env.gain.linearRampToValueAtTime(vol, t + attack);
    env.gain.exponentialRampToValueAtTime(0.0005, t + len);
    env.connect(c.destination);
    if (halo > 0) {
      const send = c.createGain();
      send.gain.value = halo;
      env.connect(send);
      send.connect(hall(c));
    }
    const voices = (detune ? [-detune, 0, detune] : [0]).map(cents => [f, 1, cents]);
    for (const [ratio, level] of partials) voices.push([f * ratio, level, 0]);
    for (const [freq, level, cents] of voices) {
      const osc = c.createOscillator();
      osc.frequency.value = freq;
      osc.detune.value = cents;
      let out = osc;
      if (level !== 1) {
        out = c.createGain();
        out.gain.value = level;
        osc.connect(out);
      }
      out.connect(env);
      osc.start(t);
      osc.stop(t + len + 0.05);
    }
  });
  return start + (freqs.length - 1) * gap + len + 0.05 + (halo > 0 ? HALL_TAIL : 0);
}

// A short dry click, like the tooth of a gear wheel: two ticks of band-passed noise and a sine.
function click(freq, vol = 0.09) {
  const c = liveContext();
  let noise = clickNoise.get(c);
  if (!noise) {
    noise = c.createBuffer(1, Math.round(0.03 * c.sampleRate), c.sampleRate);
    const data = noise.getChannelData(0);
    for (let k = 0; k < data.length; k++) data[k] = Math.random() * 2 - 1;
    clickNoise.set(c, noise);
  }
  for (const [at, level] of [[0, 1], [0.016, 0.35]]) {
    const t = c.currentTime + at;
    const src = c.createBufferSource();
    src.buffer = noise;
    const band = c.createBiquadFilter();
    band.type = 'bandpass';
    band.frequency.value = freq * 2.2;
    band.Q.value = 3;
    const g = c.createGain();
    g.gain.setValueAtTime(vol * 4 * level, t);
    g.gain.exponentialRampToValueAtTime(0.0005, t + 0.022);
    src.connect(band).connect(g).connect(c.destination);
    src.start(t);
    src.stop(t + 0.03);
    const osc = c.createOscillator();
    osc.frequency.value = freq;
    const og = c.createGain();
    og.gain.setValueAtTime(vol * 0.5 * level, t);
    og.gain.exponentialRampToValueAtTime(0.0005, t + 0.03);
    osc.connect(og).connect(c.destination);
    osc.start(t);
    osc.stop(t + 0.04);
  }
  return 0.016 + 0.04;
}

// A room's reverberation: noise that fades and darkens with time, as in a real hall.
function hall(c) {
  if (room && room.context === c) return room;
  const length = Math.round(3 * c.sampleRate);
  const response = c.createBuffer(2, length, c.sampleRate);
  for (let ch = 0; ch < 2; ch++) {
    const data = response.getChannelData(ch);
    let low = 0;
    for (let k = 0; k < length; k++) {
      const s = k / c.sampleRate;
      low += (0.45 * Math.exp(-1.6 * s) + 0.03) * (Math.random() * 2 - 1 - low);
      data[k] = low * Math.exp(-2.2 * s) * Math.min(1, s / 0.012);
    }
  }
  const conv = c.createConvolver();
  conv.normalize = true;
  conv.buffer = response;
  const wet = c.createGain();
  wet.gain.value = 0.7;
  conv.connect(wet).connect(c.destination);
  room = conv;
  return conv;
}

// The microphone keeps still while a sound and its echo last, then looks again.
function quietMic(ms) {
  micQuietUntil = Math.max(micQuietUntil, Date.now() + ms);
  setTimeout(micSync, ms + 50);
}

function uiSound(name) {
  let lasts = 0;
  try {
    const made = UI_SOUNDS[name];
    lasts = typeof made === 'function' ? made() : tones(made.notes, made);
  } catch (e) {
    journal(`Son d'interface impossible : ${firstLine(e)}`);
  }
  quietMic(Math.max(MIC_QUIET, lasts * 1000));
}

// The reading's own two notes: forward, back, or the end of the document.
function chime(dir) {
  const notes = dir > 0 ? [660, 880] : dir < 0 ? [880, 660] : [523, 392];
  try {
    tones(notes);
  } catch (e) {
    journal(`Son d'interface impossible : ${firstLine(e)}`);
  }
}

// The start sound, rendered in advance so that it never stutters while the computer is busy.
function bootSound() {
  const LENGTH = 6;
  let wake;
  try {
    const live = liveContext();
    wake = live.currentTime + BOOT_WAKE;
    quietMic((BOOT_WAKE + LENGTH) * 1000);
    const c = new OfflineAudioContext(2, LENGTH * 48000, 48000);
    const t = 0.05, end = t + 4.8;
    const bus = c.createGain();
    bus.gain.setValueAtTime(0, t);
    bus.gain.setTargetAtTime(1.3, t, 0.45);
    bus.gain.setTargetAtTime(0, t + 1.9, 0.4);
    const low = c.createBiquadFilter();
    low.type = 'lowpass';
    low.frequency.value = 1800;
    low.Q.value = 0.5;
    bus.connect(low);
    low.connect(c.destination);
    low.connect(hall(c));

    const vibrato = c.createOscillator();
    vibrato.frequency.value = 4.2;
    const depth = c.createGain();
    depth.gain.setValueAtTime(0, t);
    depth.gain.linearRampToValueAtTime(5, t + 1.5);
    vibrato.connect(depth);
    vibrato.start(t);
    vibrato.stop(end);
    for (const [f, vol] of [[146.83, 0.03], [293.66, 0.03], [440, 0.025], [659.25, 0.02], [739.99, 0.015]]) {
      const level = c.createGain();
      level.gain.value = vol;
      level.connect(bus);
      for (const [cents, pan] of [[-5, -0.5], [0, 0], [5, 0.5]]) {
        const osc = c.createOscillator();
        osc.frequency.value = f;
        osc.detune.value = cents;
        depth.connect(osc.detune);
        const panner = c.createStereoPanner();
        panner.pan.value = pan;
        osc.connect(panner).connect(level);
        osc.start(t);
        osc.stop(end);
      }
    }

    const air = c.createBuffer(2, 5 * 48000, 48000);
    for (let ch = 0; ch < 2; ch++) {
      const data = air.getChannelData(ch);
      for (let k = 0; k < data.length; k++) data[k] = Math.random() * 2 - 1;
    }
    const breath = c.createBufferSource();
    breath.buffer = air;
    const band = c.createBiquadFilter();
    band.type = 'bandpass';
    band.frequency.value = 3500;
    band.Q.value = 0.5;
    const soft = c.createGain();
    soft.gain.value = 0.02;
    breath.connect(band).connect(soft).connect(bus);
    breath.start(t);

    tones([1760], { ...AIRY, attack: 0.3, len: 2.2, vol: 0.012, start: 1.1, ctx: c });
    c.startRendering().then(buffer => {
      const now = liveContext();
      const src = now.createBufferSource();
      src.buffer = buffer;
      src.connect(now.destination);
      src.start(Math.max(wake, now.currentTime));
    }).catch(e => journal(`Son de démarrage impossible : ${firstLine(e)}`));
  } catch (e) {
    journal(`Son de démarrage impossible : ${firstLine(e)}`);
  }
}

// A window sound holds a playing reading; it goes on WINDOW_GAP later, once the microphone is
// settled, unless a newer window sound started meanwhile.
function windowSound(name) {
  uiSound(name);
  if (playing) {
    pause();
    heldByWindow = true;
  }
  const my = ++windowSeq;
  return new Promise(resolve => {
    setTimeout(() => micSettled().then(() => { if (my === windowSeq) resolve(); }), WINDOW_GAP);
  });
}
function goOnAfterWindow() {
  if (heldByWindow && !playing && !settingsOpen) resume();
  heldByWindow = false;
}

// The hum while a file is held over the bubble: the start sound's chord, breathing slowly.
function dropHum(on) {
  if (!!hum === !!on) return;
  if (!on) {
    const { ctx, out, oscs } = hum;
    hum = null;
    const now = ctx.currentTime;
    // Held where it is, so that the glide down starts from the level heard, not from a jump.
    out.gain.cancelAndHoldAtTime(now);
    out.gain.setTargetAtTime(0, now, 0.12);
    for (const osc of oscs) osc.stop(now + 1);
    return;
  }
  const c = liveContext();
  const now = c.currentTime;
  const out = c.createGain();
  out.gain.setValueAtTime(0, now);
  out.gain.setTargetAtTime(0.7, now, 0.25);
  out.connect(c.destination);
  out.connect(hall(c));
  const level = c.createGain();
  level.gain.value = 1;
  level.connect(out);
  const sway = c.createOscillator();
  sway.frequency.value = 0.6;
  const swayDepth = c.createGain();
  swayDepth.gain.value = 0.25;
  sway.connect(swayDepth).connect(level.gain);
  const oscs = [sway];
  for (const [f, vol] of [[293.66, 0.02], [440, 0.016], [587.33, 0.012], [739.99, 0.008]]) {
    const g = c.createGain();
    g.gain.value = vol;
    g.connect(level);
    for (const cents of [-4, 4]) {
      const osc = c.createOscillator();
      osc.frequency.value = f;
      osc.detune.value = cents;
      osc.connect(g);
      oscs.push(osc);
    }
  }
  for (const osc of oscs) osc.start(now);
  hum = { ctx: c, out, oscs };
}
