// The conversation with the agent: the written log, the exchange in progress, the answer played
// clip by clip on its own audio element, and the actions the agent chose, run once it has spoken.
// Every text from the model, the transcript or an error goes in as text, never as markup.

let tellSeq = 0;             // last change announcement: a newer one decides whether the reading goes on
const TALK_WANTED_MS = 60000;
const RESUME_BACK_S = 3;

function addChat(who, text) {
  const entry = { who, text };
  chat.push(entry);
  renderChat();
  return entry;
}

function dropChat(entry) {
  const at = chat.indexOf(entry);
  if (at >= 0) chat.splice(at, 1);
  renderChat();
}

function renderChat() {
  const log = $('chatLog');
  log.replaceChildren();
  if (!chat.length) {
    const empty = document.createElement('p');
    empty.className = 'act';
    empty.textContent = 'Aucun échange pour ce document.';
    log.append(empty);
  }
  for (const entry of chat) {
    const line = document.createElement('p');
    line.className = entry.who;
    line.textContent = entry.text;
    log.append(line);
  }
  log.scrollTop = log.scrollHeight;
}

function beginTalk() {
  // A reading held for a moment by a window sound or the microphone's opening is playing too: it
  // waits for the exchange instead of going on under it.
  if (playing || waiting || heldByWindow) interrupted = true;
  heldByWindow = false;
  pause();
  cancelTalk();
  turn += 1;
  talk = { id: turn, clips: [], speaking: false, ended: false, actions: [], you: addChat('you', '…'), ai: null };
  stateSync();
  return talk;
}

function cancelTalk() {
  answer.onended = answer.onerror = null;
  answer.pause();
  speech = null;
  document.body.classList.remove('hearing');
  if (!talk) return;
  if (!talk.ended) {
    journal(`Échange ${talk.id} interrompu.`);
    post('ask-cancel');
  }
  // Nothing was understood: no empty question stays in the log.
  if (talk.you && talk.you.text === '…') dropChat(talk.you);
  talk = null;
  stateSync();
}

function ask(t, words) {
  const question = { id: t.id };
  if (words && words.audio !== undefined) question.audio = words.audio;
  else question.text = words ? words.text : '';
  question.state = {
    titles: doc ? doc.sections.map(s => s.titre) : [],
    section: cur.s + 1,
    done: !!(doc && doc.done),
    held: interrupted,
    settings: settingsWords(),
  };
  post('ask:' + JSON.stringify(question));
}

// The themes as the settings show them: code, and name as label and description.
function themeList() {
  return [...document.querySelectorAll('#themes input[name="theme"]')].map(input => {
    const card = input.closest('label');
    return { code: input.value, name: `${card.querySelector('b').textContent}, ${card.querySelector('small').textContent}` };
  });
}
function currentTheme() {
  return document.documentElement.dataset.theme === 'foret' ? 'foret' : 'braise';
}
function themeName(code) {
  const found = themeList().find(t => t.code === code);
  return found ? found.name : code;
}

// The settings and their possible values in words, for the agent.
function settingsWords() {
  const slider = $('avatarSize');
  const theme = currentTheme();
  const others = themeList().filter(t => t.code !== theme).map(t => `${t.code} : ${t.name}`);
  const screen = settingsOpen ? 'les paramètres' : chatOpen ? 'la conversation écrite' : 'le document';
  return [
    `vitesse ${fr(RATES[rateIndex])} fois (valeurs possibles : ${RATES.map(fr).join(' ; ')})`,
    `taille de l'avatar ${slider.value} pour cent (de ${slider.min} à ${slider.max}, par pas de 10)`,
    `thème de couleur ${theme} : ${themeName(theme)} (autres thèmes : ${others.join(' ; ')})`,
    `écran affiché : ${screen}`,
  ].join(' ; ') + '.';
}

// Plays the answer one clip at a time; once all is said and the answer has ended, its actions run.
function pump() {
  const t = talk;
  if (!t || t.speaking) return;
  if (!t.clips.length) {
    if (t.ended) endTalk(t);
    return;
  }
  t.speaking = true;
  const next = t.clips.shift();
  // A failed speech counts as no clip: its sentence stays written in the log.
  next.catch(() => null).then(url => {
    if (talk !== t) return;
    if (!url) {
      t.speaking = false;
      pump();
      return;
    }
    let over = false;
    const done = () => {
      if (over) return;
      over = true;
      if (answer.onended === done) answer.onended = answer.onerror = null;
      t.speaking = false;
      if (talk !== t) return;
      stateSync();
      pump();
    };
    answer.src = url;
    answer.defaultPlaybackRate = answer.playbackRate = RATES[rateIndex];
    answer.onended = answer.onerror = done;
    answer.play().catch(done);
    stateSync();
  });
}

function endTalk(t) {
  if (talk !== t) return;
  talk = null;
  talkUntil = Date.now() + TALK_WANTED_MS;
  const actions = Array.isArray(t.actions) ? t.actions : [];
  if (actions.length) journal("Commandes de l'agent exécutées : " + JSON.stringify(actions));
  for (const action of actions) {
    const name = action && typeof action === 'object' ? action.name : undefined;
    // Only the table's own handlers: a name such as "toString" is not an action.
    if (typeof name !== 'string' || !Object.hasOwn(AGENT_ACTIONS, name)) continue;
    const args = action.args && typeof action.args === 'object' && !Array.isArray(action.args) ? action.args : {};
    try {
      AGENT_ACTIONS[name](args);
    } catch (e) {
      journal(`Commande de l'agent en échec : ${name} : ${firstLine(e)}`);
    }
  }
  const onlyIgnored = actions.every(a => a && a.name === 'ignorer');
  if (interrupted && !t.ai && !playing && onlyIgnored) resumeReading();
  stateSync();
}

// Goes on a little before where the conversation stopped, so the listener finds the thread again.
function resumeReading() {
  if (!hasSections()) return;
  if (audioKey === `${cur.s}:${cur.i}` && !audio.ended) {
    audio.currentTime = Math.max(0, audio.currentTime - RESUME_BACK_S);
  }
  resume();
}

// The one reading of a number the agent gives: a number, or a text of digits with at most one
// decimal comma or point. Anything else, the empty text and null included, is not understood.
function readNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (!/^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)$/.test(text)) return null;
  return Number(text.replace(',', '.'));
}

function changeText(setting, before, after, nearest) {
  if (before === after) return `${setting} : la valeur est déjà ${after}.`;
  return `${setting} : ${after}, au lieu de ${before}.` + (nearest ? " C'est la valeur possible la plus proche de votre demande." : '');
}

// Tells a change; once said, a reading the conversation interrupted goes on, unless something
// newer happened meanwhile.
function tellChange(text) {
  const my = ++tellSeq;
  addChat('act', text);
  return say(text).then(() => {
    if (my !== tellSeq || !interrupted || playing || talk || settingsOpen || chatOpen) return;
    resumeReading();
  });
}

function nearestRate(v) {
  let best = 0;
  for (let k = 1; k < RATES.length; k++) {
    // On a tie the slower rate, which comes first, stays.
    if (Math.abs(RATES[k] - v) < Math.abs(RATES[best] - v) - 1e-9) best = k;
  }
  return best;
}

function showScreenByVoice(screen) {
  if (screen === 'lecture') {
    const text = settingsOpen ? 'Paramètres fermés.' : chatOpen ? 'Conversation écrite fermée.' : 'Le document est déjà affiché.';
    hideSettings();
    hideChat();
    tellChange(text);
    return;
  }
  if (mini) post('expand');
  if (screen === 'parametres') {
    hideChat(true);
    showSettings();
    settingsByVoice = true;
    addChat('act', 'Paramètres ouverts');
    speakSetting('Paramètres ouverts. Dites-moi le réglage à changer, ou demandez-moi de fermer les paramètres. Au clavier : flèches haut et bas pour changer de réglage, Échap pour fermer.');
  } else if (screen === 'conversation') {
    hideSettings(true);
    showChat();
    addChat('act', 'Conversation écrite ouverte');
    say('Conversation écrite ouverte. Écrivez votre question puis appuyez sur Entrée, ou parlez-moi. Échap pour fermer.');
  }
}

// One handler per tool of the agent, each taking the call's arguments object.
const AGENT_ACTIONS = {
  reprendre_lecture() {
    addChat('act', '▶ Reprise de la lecture');
    resumeReading();
  },

  lire_chapitre({ numero }) {
    const n = readNumber(numero);
    const s = n === null ? -1 : n - 1;
    if (!doc || !Number.isInteger(s) || s < 0 || s >= doc.sections.length) {
      addChat('act', `Le chapitre ${n === null ? 'demandé' : fr(n)} n'existe pas.`);
      toast("Ce chapitre n'existe pas.", 'c-close');
      return;
    }
    addChat('act', `▶ Lecture du chapitre ${n}`);
    const dir = s >= cur.s ? 1 : -1;
    chime(dir);
    play(s, 0, dir);
  },

  changer_vitesse({ vitesse }) {
    const v = readNumber(vitesse);
    const before = RATES[rateIndex];
    if (v === null) {
      tellChange(`Je n'ai pas compris la vitesse demandée. La vitesse reste à ${fr(before)} fois.`);
      return;
    }
    const index = nearestRate(v);
    setRate(index);
    post(`settings-rate:${index}`);
    toast(`Vitesse ${fr(RATES[index])}×`, 'c-speed');
    tellChange(changeText('Vitesse de lecture', `${fr(before)} fois`, `${fr(RATES[index])} fois`, RATES[index] !== v));
  },

  changer_taille_avatar({ pourcent }) {
    const slider = $('avatarSize');
    const asked = readNumber(pourcent);
    const before = Number(slider.value);
    if (asked === null) {
      tellChange(`Je n'ai pas compris la taille demandée. L'avatar reste à ${before} pour cent.`);
      return;
    }
    const min = Number(slider.min), max = Number(slider.max);
    const p = Math.min(max, Math.max(min, Math.round(Math.min(max, Math.max(min, asked)) / 10) * 10));
    slider.value = String(p);
    showAvatarSize(p);
    post(`settings-avatar:${p}`);
    toast(`Avatar ${p} %`, 'c-speed');
    tellChange(changeText("Taille de l'avatar", `${before} pour cent`, `${p} pour cent`, p !== asked));
  },

  changer_theme({ theme }) {
    const before = themeName(currentTheme());
    if (!themeList().some(t => t.code === theme)) {
      tellChange(`Je ne connais pas ce thème. Le thème reste ${before}.`);
      return;
    }
    applyTheme(theme);
    post(`settings-theme:${theme}`);
    toast(`Thème ${themeName(theme)}`, 'c-speed');
    tellChange(changeText('Thème de couleur', before, themeName(theme), false));
  },

  afficher({ ecran }) {
    showScreenByVoice(ecran);
  },

  exporter_audio() {
    if (!hasSections()) {
      say("Il n'y a pas encore de document à exporter. Déposez d'abord un document sur l'avatar.");
      return;
    }
    if (exporting === doc) {
      say("L'export de ce document est déjà en cours. Je vous préviens à chaque quart.");
      return;
    }
    addChat('act', "⬇ Export de l'audio en MP3");
    exportAudio();
  },

  signaler_probleme() {
    addChat('act', '✉ Signalement au support');
    startReport();
  },

  mettre_en_pause() {
    // The reading stays paused: it must not go on by itself after the exchange, nor after a hold of
    // the microphone or of a window sound.
    interrupted = false;
    heldByWindow = false;
    addChat('act', '❚❚ Lecture en pause');
  },

  ignorer() {
    addChat('act', 'Bruit ou paroles ignorés');
  },
};

function showChat() {
  if (chatOpen) return;
  chatOpen = true;
  sheet($('chatPanel'), true);
  renderChat();
  setTimeout(() => { if (chatOpen) $('chatInput').focus(); }, 80);
}

function hideChat(now = false) {
  if (!chatOpen) return;
  chatOpen = false;
  sheet($('chatPanel'), false, now);
}

$('chatForm').addEventListener('submit', e => {
  e.preventDefault();
  const field = $('chatInput');
  const text = field.value.trim();
  if (!text) return;
  field.value = '';
  const t = beginTalk();
  t.you.text = text;
  renderChat();
  ask(t, { text });
});
$('chatClose').addEventListener('click', () => hideChat());
// A press on the veil around the sheet, not on the sheet itself, closes it.
$('chatPanel').addEventListener('mousedown', e => {
  if (e.target === e.currentTarget) hideChat();
});
