// Overlays and the parts of the settings that the reading and the program's answers rely on.

const sheetTimers = new WeakMap();

// Shows or hides an overlay. Closing takes the focus out first, so that Space and Enter control
// the reading again rather than a hidden control.
function sheet(el, open, now = false) {
  clearTimeout(sheetTimers.get(el));
  el.classList.remove('closing');
  if (!now && el.id !== 'onboard') uiSound(open ? 'open' : 'close');
  if (open) {
    el.hidden = false;
    return;
  }
  if (el.contains(document.activeElement)) document.activeElement.blur();
  if (now) {
    el.hidden = true;
    return;
  }
  el.classList.add('closing');
  sheetTimers.set(el, setTimeout(() => {
    el.classList.remove('closing');
    el.hidden = true;
  }, 250));
}

function showSettings() {
  if (settingsOpen) return;
  settingsOpen = true;
  settingsResume = playing || resumeOnOpen;
  resumeOnOpen = false;
  pause();
  sheet($('settings'), true);
  settingsMessage('', '');
  post('settings-get');
  setTimeout(settingsFocus, 80);
  const first = $('voices').querySelector('input:checked') || $('key');
  speakSetting('Paramètres. Flèches haut et bas pour changer de réglage, gauche et droite pour changer la valeur. Touche P ou Échap pour fermer. ' + settingText(first));
}

function hideSettings(now = false) {
  if (!settingsOpen) return;
  settingsOpen = false;
  settingsByVoice = false;
  preview.pause();
  sheet($('settings'), false, now);
  if (settingsResume) {
    settingsResume = false;
    resume();
  }
}

function settingsFocus() {
  const box = $('settings');
  if (!settingsOpen || box.contains(document.activeElement)) return;
  const target = $('voices').querySelector('input:checked') || $('key');
  target.focus({ preventScroll: true });
}

function settingsMessage(text, kind) {
  const el = $('settingsMsg');
  el.textContent = text;
  el.className = 'msg' + (kind ? ' ' + kind : '');
}

function applyTheme(id) {
  const theme = id === 'foret' ? 'foret' : 'braise';
  document.documentElement.dataset.theme = theme;
  const card = document.querySelector(`#themes input[value="${theme}"]`);
  if (card) card.checked = true;
}

function showAvatarSize(percent) {
  for (const id of ['avatarPreview', 'obAvatar']) $(id).style.setProperty('--p', String(percent / 100));
  $('avatarValue').textContent = `${percent} %`;
}

// The words for one control of the settings. The end of the key is never spoken.
function settingText(el) {
  if (el && el.name === 'voice') {
    const found = voices.find(v => v.id === el.value);
    return `Voix de lecture : ${found ? found.name : el.value}.`;
  }
  if (el && el.id === 'speed') return `Vitesse de lecture : ${fr(RATES[Number(el.value)])} fois.`;
  if (el && el.id === 'avatarSize') return `Taille de l'avatar : ${el.value} pour cent.`;
  if (el && el.name === 'theme') {
    const card = el.closest('label');
    return `Thème de couleur : ${card.querySelector('b').textContent}, ${card.querySelector('small').textContent}.`;
  }
  return 'Clé API Mistral. ' + (hasKey ? 'Une clé est enregistrée.' : "Aucune clé n'est enregistrée.");
}

// Says one setting with the current voice once the user has stopped moving for SPEAK_WAIT, so
// that a quick run over several settings says only the last one.
function speakSetting(text) {
  const my = ++speakSeq;
  preview.pause();
  clearTimeout(speakTimer);
  speakTimer = setTimeout(() => {
    if (my !== speakSeq) return;
    const key = `${voice}|${text}`;
    let url = spoken.get(key);
    if (!url) {
      url = tts(text);
      spoken.set(key, url);
      url.catch(() => { if (spoken.get(key) === url) spoken.delete(key); });
    }
    url.then(src => {
      if (my !== speakSeq || !settingsOpen) return;
      preview.src = src;
      preview.defaultPlaybackRate = preview.playbackRate = RATES[rateIndex];
      preview.play().catch(() => {});
    }, err => {
      if (my === speakSeq) settingsMessage(firstLine(err), 'bad');
    });
  }, SPEAK_WAIT);
}

// The settings in the order the arrows go through them; a radio group counts by its checked card.
function settingsOrder() {
  const voiceCard = $('voices').querySelector('input:checked') || $('voices').querySelector('input');
  const themeCard = $('themes').querySelector('input:checked');
  return [voiceCard, $('speed'), $('avatarSize'), themeCard, $('key')].filter(Boolean);
}

// Moves to the setting dir away. From a button, the setting above it counts as the place. There is
// no wrap, so a user who cannot see the sheet never thinks there are new choices.
function nextSetting(dir) {
  const order = settingsOrder();
  const focus = document.activeElement;
  let target;
  const at = order.indexOf(focus);
  if (at >= 0) {
    target = order[at + dir];
  } else {
    let before = -1;
    order.forEach((el, k) => {
      if (focus && el.compareDocumentPosition(focus) & Node.DOCUMENT_POSITION_FOLLOWING) before = k;
    });
    target = dir > 0 ? order[before + 1] : order[before];
  }
  if (!target) return;
  uiSound(dir > 0 ? 'step' : 'back');
  target.focus({ preventScroll: true });
  target.scrollIntoView({ block: 'nearest', behavior: scrollBehavior() });
  speakSetting(settingText(target));
}

$('settingsClose').addEventListener('click', () => hideSettings());
