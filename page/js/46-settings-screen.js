// The settings sheet's controls: the voice cards and their sample, the key form, the sliders and
// the theme cards. Every change goes to the program at once and is said in the chosen voice.

const CHECK_PATH = 'M5 12.5l4.5 4.5L19 7';
let previewSeq = 0;

function voiceCard(id) {
  const input = [...$('voices').querySelectorAll('input')].find(el => el.value === id);
  return input ? input.closest('label') : null;
}

function renderVoices() {
  const group = $('voices');
  const hadFocus = group.contains(document.activeElement);
  group.replaceChildren();
  for (const v of voices) {
    const label = document.createElement('label');
    label.className = 'voice';
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'voice';
    input.value = String(v.id);
    input.checked = v.id === voice;
    const badge = document.createElement('span');
    badge.className = 'av';
    badge.setAttribute('aria-hidden', 'true');
    badge.textContent = String(v.name ?? '').slice(0, 1);
    const name = document.createElement('b');
    name.textContent = String(v.name ?? '');
    const small = document.createElement('small');
    small.textContent = 'Écouter';
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', '30');
    svg.setAttribute('height', '30');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '3');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', CHECK_PATH);
    svg.append(path);
    label.append(input, badge, name, small, svg);
    // Whether the card was already the chosen one when the press began: a press on it says the
    // sample again, a press on another card only chooses it (its sample comes with the answer).
    const before = () => { label.dataset.was = String(input.checked); };
    label.addEventListener('pointerdown', before);
    label.addEventListener('keydown', before);
    input.addEventListener('click', () => {
      if (label.dataset.was === 'true' && input.value === voice) previewVoice();
      delete label.dataset.was;
    });
    input.addEventListener('change', () => {
      if (!input.checked) return;
      askSettings('settings-voice:' + input.value, 'voice');
    });
    group.append(label);
  }
  if (hadFocus) {
    const checked = group.querySelector('input:checked');
    if (checked) checked.focus({ preventScroll: true });
  }
  settingsFocus();
}

function stopSpeakingCards() {
  for (const card of $('voices').querySelectorAll('.voice.speaking')) card.classList.remove('speaking');
}

// The sample of the current voice; after a new key it is also the proof that the key works.
function previewVoice(afterKey = false) {
  const found = voices.find(v => v.id === voice);
  if (!found) return;
  const card = voiceCard(voice);
  if (card) card.classList.add('speaking');
  settingsMessage(afterKey ? 'Clé enregistrée. Je vérifie la voix…' : '', '');
  speakSeq++;
  clearTimeout(speakTimer);
  const my = ++previewSeq;
  tts(`Voix de lecture : ${found.name}. C'est avec cette voix que je vous lirai vos documents.`).then(src => {
    if (afterKey) settingsMessage('La clé fonctionne.', 'ok');
    if (my !== previewSeq || !settingsOpen) { stopSpeakingCards(); return; }
    preview.src = src;
    preview.defaultPlaybackRate = preview.playbackRate = RATES[rateIndex];
    // Loading the sample may end an earlier one, whose end took the mark away.
    preview.play().then(() => {
      const now = voiceCard(voice);
      if (my === previewSeq && now && !preview.paused) now.classList.add('speaking');
    }, stopSpeakingCards);
  }, err => {
    settingsMessage(firstLine(err), 'bad');
    stopSpeakingCards();
  });
}
for (const type of ['ended', 'pause', 'error']) preview.addEventListener(type, stopSpeakingCards);

// The key form: the key is never spoken, and never shown once saved.
$('keyForm').addEventListener('submit', e => {
  e.preventDefault();
  const field = $('key');
  const key = field.value.trim();
  if (!key) {
    settingsMessage('Collez d\'abord la clé dans le champ.', 'bad');
    field.focus();
    return;
  }
  askSettings('settings-key:' + key, 'key');
});
$('keyShow').addEventListener('click', () => {
  const field = $('key');
  field.type = field.type === 'password' ? 'text' : 'password';
  field.focus();
});

// Sliders: moving follows at once, releasing saves and says the value.
$('avatarSize').addEventListener('input', e => showAvatarSize(Number(e.target.value)));
$('avatarSize').addEventListener('change', e => {
  post('settings-avatar:' + e.target.value);
  speakSetting(settingText(e.target));
});
$('avatarReset').addEventListener('click', () => {
  const slider = $('avatarSize');
  slider.value = '100';
  showAvatarSize(100);
  post('settings-avatar:100');
  speakSetting(settingText(slider));
});
$('speed').addEventListener('input', e => setRate(e.target.value));
$('speed').addEventListener('change', e => {
  post('settings-rate:' + rateIndex);
  speakSetting(settingText(e.target));
});
$('speedReset').addEventListener('click', () => {
  setRate(RATES.indexOf(1));
  post('settings-rate:' + rateIndex);
  speakSetting(settingText($('speed')));
});

for (const input of $('themes').querySelectorAll('input')) {
  input.addEventListener('change', () => {
    if (!input.checked) return;
    applyTheme(input.value);
    post('settings-theme:' + input.value);
    speakSetting(settingText(input));
  });
}

// A press on the veil closes; a press on the panel's empty space keeps the keyboard place.
$('settings').addEventListener('mousedown', e => {
  if (e.target === $('settings')) {
    hideSettings();
    return;
  }
  if (!e.target.closest('input, button, label')) e.preventDefault();
});

document.addEventListener('keydown', e => {
  if (e.key === 'Tab' && settingsOpen) keepFocusIn($('settings'), e);
});
