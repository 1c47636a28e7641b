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

// The settings messages that the program answers, in the order they were posted: the program
// answers them in that order, so each answer goes to the request that asked for it even when
// several are in flight.
const settingsAsked = [];
function askSettings(message, awaited) {
  settingsAsked.push(awaited);
  saving = settingsAsked[0];
  post(message);
}
// The request that the answer in hand belongs to.
function takeSettingsAnswer() {
  const awaited = settingsAsked.length ? settingsAsked.shift() : null;
  saving = settingsAsked.length ? settingsAsked[0] : null;
  return awaited;
}

function showSettings() {
  if (settingsOpen) return;
  settingsOpen = true;
  // A reading held by a window sound counts as playing: it goes on when the settings close.
  settingsResume = playing || resumeOnOpen || heldByWindow;
  resumeOnOpen = false;
  heldByWindow = false;
  pause();
  sheet($('settings'), true);
  settingsMessage('', '');
  askSettings('settings-get', null);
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

// Keeps Tab inside an open overlay. A radio group counts by its checked card only.
function keepFocusIn(box, e) {
  if (e.defaultPrevented) return;
  const candidates = [...box.querySelectorAll('button, input')].filter(el =>
    !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0 && (el.type !== 'radio' || el.checked));
  if (!candidates.length) {
    e.preventDefault();
    return;
  }
  const first = candidates[0], last = candidates[candidates.length - 1];
  const focus = document.activeElement;
  const inside = box.contains(focus);
  if (e.shiftKey && (!inside || focus === first)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (!inside || focus === last)) {
    e.preventDefault();
    first.focus();
  }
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

// The speech of a text in the current voice, kept so that it is said again at once; a failure is
// forgotten, so that the next attempt asks again.
function voiceOf(text) {
  const key = `${voice}|${text}`;
  let url = spoken.get(key);
  if (!url) {
    url = tts(text);
    spoken.set(key, url);
    url.catch(() => { if (spoken.get(key) === url) spoken.delete(key); });
  }
  return url;
}

// Says one setting with the current voice once the user has stopped moving for SPEAK_WAIT, so
// that a quick run over several settings says only the last one.
function speakSetting(text) {
  const my = ++speakSeq;
  preview.pause();
  clearTimeout(speakTimer);
  speakTimer = setTimeout(() => {
    if (my !== speakSeq) return;
    voiceOf(text).then(src => {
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
