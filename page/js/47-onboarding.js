// The guided set-up: one setting per step, shown in large type and said aloud. Until a key works
// the guide speaks with the recorded clips; after, with the service's voice just chosen.

const KEY_STEP = 1;
const THEME_IDS = ['braise', 'foret'];

function voiceName() {
  const found = voices.find(v => v.id === voice);
  return found ? String(found.name ?? '') : '';
}
function themeLabel(id) {
  return document.querySelector(`#themes input[value="${id}"]`).closest('label');
}
function themeName(id) {
  const card = themeLabel(id);
  return `${card.querySelector('b').textContent}, ${card.querySelector('small').textContent}`;
}
function currentTheme() {
  return document.documentElement.dataset.theme || 'braise';
}
function around(list, at, d) {
  return list[((at + d) % list.length + list.length) % list.length];
}
function clipWords(clip) {
  return String((onboard && onboard.texts[clip]) || '');
}

const STEPS = [
  { title: 'Bienvenue', clip: 'bienvenue' },
  { title: 'Clé API Mistral', n: 1, clip: 'cle' },
  {
    title: 'Voix de lecture', n: 2, value: voiceName,
    text: () => `Étape 2 sur 5 : la voix de lecture. Voici ${voiceName()} : c'est avec cette voix que je vous lirai vos documents. Flèches gauche et droite pour écouter les autres voix. Entrée pour choisir cette voix.`,
    change(d) {
      if (!voices.length) return null;
      voice = around(voices, voices.findIndex(v => v.id === voice), d).id;
      askSettings('settings-voice:' + voice, 'onboard');
      return `Voici ${voiceName()} : c'est avec cette voix que je vous lirai vos documents. Entrée pour la choisir.`;
    },
  },
  {
    title: 'Vitesse de lecture', n: 3, value: () => fr(RATES[rateIndex]) + '×',
    text: () => `Étape 3 sur 5 : la vitesse de lecture. Vitesse actuelle : ${fr(RATES[rateIndex])} fois. Flèches gauche et droite pour lire moins vite ou plus vite. Entrée pour valider.`,
    change(d) {
      setRate(rateIndex + d);
      post('settings-rate:' + rateIndex);
      return `Vitesse ${fr(RATES[rateIndex])} fois. Voici la vitesse de lecture.`;
    },
  },
  {
    title: "Taille de l'avatar", n: 4, avatar: true, value: () => $('avatarSize').value + ' %',
    text: () => `Étape 4 sur 5 : la taille de l'avatar, la bulle qui reste à l'écran quand le lecteur est fermé. Taille actuelle : ${$('avatarSize').value} pour cent. Flèches gauche et droite pour la réduire ou l'agrandir. Entrée pour valider.`,
    change(d) {
      const slider = $('avatarSize');
      const size = Math.min(Number(slider.max), Math.max(Number(slider.min), Number(slider.value) + 10 * d));
      slider.value = String(size);
      showAvatarSize(Number(slider.value));
      post('settings-avatar:' + slider.value);
      return `Taille : ${slider.value} pour cent.`;
    },
  },
  {
    title: 'Thème de couleur', n: 5, avatar: true, sample: true, value: () => themeName(currentTheme()).split(',')[0],
    text: () => `Étape 5 sur 5 : le thème de couleur. Thème actuel : ${themeName(currentTheme())}. L'exemple montre la couleur du texte pendant la lecture, et celle de l'avatar. Flèches gauche et droite pour changer de thème. Entrée pour valider.`,
    change(d) {
      const id = around(THEME_IDS, THEME_IDS.indexOf(currentTheme()), d);
      applyTheme(id);
      post('settings-theme:' + id);
      return `Thème ${themeName(id)}.`;
    },
  },
  {
    title: "L'application est prête",
    text: () => "C'est terminé : l'application est prête. Pour lire un document, faites-le glisser sur la bulle, en bas à droite de l'écran. Pendant la lecture, vous pouvez me poser une question à voix haute. Pour changer ces réglages plus tard, appuyez sur la touche P. Appuyez sur Entrée pour fermer, ou sur Retour arrière pour revenir aux réglages.",
  },
];

const OB_KEYS = {
  Enter: 'next', ArrowLeft: 'less', ArrowDown: 'less', ArrowRight: 'more', ArrowUp: 'more',
  Backspace: 'back', h: 'again', H: 'again', Escape: 'close',
};
const OB_ACTIONS = {
  next: () => onboardNext(),
  less: () => changeValue(-1),
  more: () => changeValue(1),
  back: () => {
    if (onboard.step <= 0) return;
    uiSound('back');
    showStep(onboard.step - 1);
  },
  again: () => speakStep(),
  close: () => {
    guideSeq++;
    guide.pause();
    post('close');
  },
  paste: () => $('obKey').focus(),
};

function startOnboarding() {
  document.body.classList.add('onboarding');
  sheet($('onboard'), true);
  showStep(0);
}
function endOnboarding(now = true) {
  document.body.classList.remove('onboarding');
  sheet($('onboard'), false, now);
}

function obMessage(text, kind) {
  const el = $('obMsg');
  el.textContent = text;
  el.className = 'msg' + (kind ? ' ' + kind : '');
}

// Says a recorded clip, or the service's voice of the text. Never over the start sound, never
// after a newer utterance, and only while the set-up runs in a visible window.
function guideSay(text, clip) {
  const my = ++guideSeq;
  guide.pause();
  const source = clip ? Promise.resolve(new URL(`onboarding/${clip}.mp3`, location.href).href) : voiceOf(text);
  return Promise.all([source, booted]).then(([src]) => {
    if (my !== guideSeq || !onboard || !visible) return;
    guide.src = src;
    guide.defaultPlaybackRate = guide.playbackRate = RATES[rateIndex];
    guide.play().then(() => journal(`Voix du guide : ${clip ? src : 'Mistral'}`), () => {});
  });
}
guide.addEventListener('error', () => {
  const e = guide.error;
  journal(`Erreur de la voix du guide (${guide.src.slice(0, 60)}) : ${e ? e.message || e.code : ''}`);
});

function showStep(k, prefix = '') {
  onboard.step = k;
  const step = STEPS[k];
  journal(`Configuration guidée : étape ${k} (${step.title})`);
  $('obStep').textContent = step.n ? `Étape ${step.n} sur 5` : '';
  $('obTitle').textContent = step.title;
  $('obValue').hidden = !step.change;
  $('obAvatarStage').hidden = !step.avatar;
  $('obSample').hidden = !step.sample;
  $('obKeyForm').hidden = k !== KEY_STEP;
  $('obKeyChange').hidden = !step.change;
  $('obKeyPaste').hidden = k !== KEY_STEP;
  $('obKeyBack').hidden = k < 1;
  $('obNextLabel').textContent = k === 0 ? 'Commencer' : k === STEPS.length - 1 ? 'Terminer' : 'Valider';
  $('obValueText').textContent = step.value ? step.value() : '';
  obMessage('', '');
  // Enter must not press a button of the step before.
  if ($('onboard').contains(document.activeElement)) document.activeElement.blur();
  speakStep(prefix);
}

function speakStep(prefix = '') {
  if (!onboard) return;
  const k = onboard.step;
  const step = STEPS[k];
  const still = () => onboard && onboard.step === k;
  if (k === KEY_STEP && hasKey) {
    const text = 'Étape 1 sur 5 : la clé API Mistral. Une clé est déjà enregistrée. Appuyez sur Entrée pour la garder, ou collez une autre clé avec Contrôle V.';
    $('obText').textContent = text;
    // The saved key no longer works: the recorded words instead.
    guideSay(text).catch(() => {
      if (!still()) return;
      $('obText').textContent = clipWords('cle');
      guideSay('', 'cle');
    });
    return;
  }
  const words = prefix + (step.clip ? clipWords(step.clip) : step.text());
  $('obText').textContent = words;
  guideSay(words, step.clip).catch(err => { if (still()) obMessage(firstLine(err), 'bad'); });
}

function changeValue(d) {
  const step = STEPS[onboard.step];
  if (!step.change) return;
  const before = step.value();
  const words = step.change(d);
  if (step.value() !== before) uiSound(d > 0 ? 'step' : 'back');
  $('obValueText').textContent = step.value();
  $('obText').textContent = step.text();
  obMessage('', '');
  if (words) guideSay(words).catch(err => obMessage(firstLine(err), 'bad'));
}

function onboardNext() {
  const k = onboard.step;
  const last = STEPS.length - 1;
  if (k !== last) uiSound('step');
  // The key step moves on only once the key works (keyChecked), never on the same press.
  if (k === KEY_STEP) {
    checkKey();
    return;
  }
  if (k < last) {
    showStep(k + 1);
    return;
  }
  journal('Configuration guidée terminée.');
  onboard = null;
  guideSeq++;
  guide.pause();
  endOnboarding(false);
  post('onboarded');
  post('close');
}

function checkKey() {
  const field = $('obKey');
  const key = field.value.trim();
  if (!key && !hasKey) {
    obMessage(clipWords('cle-vide'), 'bad');
    guideSay('', 'cle-vide');
    return;
  }
  obMessage('Vérification de la clé…', '');
  if (!key) {
    keyChecked(null);
    return;
  }
  askSettings('settings-key:' + key, 'onboard-key');
}

// The proof that the key works is the service's voice itself: step 2 said with it.
function keyChecked(error) {
  const field = $('obKey');
  field.value = '';
  field.type = 'password';
  if (!onboard || onboard.step !== KEY_STEP) return;
  const refused = why => {
    journal(`Configuration guidée : clé refusée : ${firstLine(why)}`);
    if (!onboard) return;
    obMessage(clipWords('cle-refusee'), 'bad');
    guideSay('', 'cle-refusee');
  };
  if (error) {
    refused(error);
    return;
  }
  const prefix = 'La clé fonctionne. ';
  voiceOf(prefix + STEPS[2].text()).then(() => {
    if (onboard && onboard.step === KEY_STEP) showStep(2, prefix);
  }, refused);
}

function obAction(name) {
  hit(document.querySelector(`#obKeys kbd[data-ob="${name}"]`));
  OB_ACTIONS[name]();
}

function onboardKey(e) {
  if (e.ctrlKey && (e.key === 'v' || e.key === 'V')) hit(document.querySelector('#obKeys kbd[data-ob="paste"]'));
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (e.key === 'Tab') {
    keepFocusIn($('onboard'), e);
    return;
  }
  const focus = document.activeElement;
  if (focus === $('obKey')) {
    if (e.key === 'Escape') {
      e.preventDefault();
      focus.blur();
    }
    return;
  }
  // Its default presses the focused button.
  if ((e.key === 'Enter' || e.key === ' ') && focus && focus.tagName === 'BUTTON' && $('onboard').contains(focus)) return;
  const name = OB_KEYS[e.key];
  if (!name) return;
  e.preventDefault();
  if (!e.repeat) obAction(name);
}

// While the set-up runs it takes every key, before the reading's keys can see it; the settings
// opened from the bubble's menu over a waiting set-up keep theirs.
window.addEventListener('keydown', e => {
  if (!onboard || settingsOpen) return;
  e.stopImmediatePropagation();
  onboardKey(e);
}, true);

// A key pasted anywhere at the key step is checked at once.
document.addEventListener('paste', e => {
  if (!onboard || onboard.step !== KEY_STEP || document.activeElement === $('obKey')) return;
  const text = (e.clipboardData ? e.clipboardData.getData('text') : '').trim();
  if (!text) return;
  e.preventDefault();
  $('obKey').value = text;
  uiSound('step');
  checkKey();
});

$('obKeyForm').addEventListener('submit', e => {
  e.preventDefault();
  if (!onboard) return;
  uiSound('step');
  checkKey();
});
// The arrow buttons never take the focus, so that Enter always validates the step.
$('obValue').addEventListener('mousedown', e => e.preventDefault());
$('obLess').addEventListener('click', () => { if (onboard) changeValue(-1); });
$('obMore').addEventListener('click', () => { if (onboard) changeValue(1); });
for (const key of document.querySelectorAll('#obKeys kbd[data-ob]')) {
  key.addEventListener('click', () => { if (onboard) obAction(key.dataset.ob); });
}
