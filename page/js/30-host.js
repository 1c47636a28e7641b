// The page's side of the program: the calls that the program runs (window.reader, queued until
// the page is ready; window.lirelle, run at once for the window's life), the mini player, the
// file drop and the title bar.

let openingWait = null;

window.lirelle = {
  dropHover(on) {
    try {
      dropHum(on);
    } catch (e) {
      journal(`Son du dépôt impossible : ${firstLine(e)}`);
    }
  },

  opening() {
    openingWait = booting ? Promise.resolve() : windowSound('grow');
    return openingWait;
  },

  opened() {
    const wait = openingWait || window.lirelle.opening();
    openingWait = null;
    visible = true;
    micError = false;
    micSync();
    window.focus();
    if (settingsOpen) settingsFocus();
    wait.then(() => {
      if (!visible) return;
      if (onboard) speakStep();
      if (!settingsOpen && resumeOnOpen && hasSections()) {
        resumeOnOpen = false;
        heldByWindow = true;
      }
      goOnAfterWindow();
    });
  },

  mini(on) {
    mini = !!on;
    document.documentElement.classList.toggle('mini', mini);
    $('mini').classList.remove('enter');
    if (mini) {
      miniSync();
    } else {
      setTimeout(() => {
        const el = currentPieceElement();
        if (el) keepInView(el);
      }, 60);
    }
  },

  miniShown() {
    const el = $('mini');
    el.classList.remove('enter');
    void el.offsetWidth;
    el.classList.add('enter');
  },

  pause() {
    // A hidden reader neither asks nor listens: the report stops without a mail.
    stopReport('le lecteur est fermé');
    uiSound('shrink');
    // A reading held by a window sound goes on at the next opening instead.
    windowSeq++;
    hideSettings(true);
    hideChat(true);
    guideSeq++;
    guide.pause();
    resumeOnOpen = playing || waiting || interrupted || heldByWindow || (!!doc && !everPlayed);
    heldByWindow = false;
    pause();
    cancelTalk();
    interrupted = false;
    talkUntil = 0;
    visible = false;
    micSync();
  },
};

function splitError(text) {
  const lines = String(text ?? '').split('\n');
  return { message: lines[0], detail: lines.slice(1).join('\n') };
}

function onSections(items) {
  const first = doc.sections.length === 0;
  for (const item of Array.isArray(items) ? items : []) {
    if (!item) continue;
    const titre = String(item.titre ?? '');
    doc.sections.push({ titre, pieces: pieces(titre, item.texte) });
  }
  renderToc();
  updateWhere();
  if (!hasSections()) return;
  if (first) {
    if (visible && !settingsOpen) {
      const mine = doc;
      afterAnnounce(() => {
        if (doc !== mine || !visible || playing || settingsOpen) return;
        if (talk) { interrupted = true; return; }
        // Nothing is read over a report's question or listening; Space starts the reading after.
        if (reporting()) return;
        chime(1);
        play(0, 0, 1);
      });
    } else {
      cur = { s: 0, i: 0 };
      showSection(1);
      highlight();
    }
  } else if (waiting && cur.s + 1 < doc.sections.length) {
    chime(1);
    play(cur.s + 1, 0, 1);
  }
}

function onError(text) {
  const { message, detail } = splitError(text);
  if (hasSections()) {
    toast(message);
    return;
  }
  pause();
  $('errorText').textContent = message;
  $('errorDetail').textContent = detail;
  $('errorSettings').hidden = !message.startsWith('La clé API Mistral');
  show('error');
  say(message);
}

window.reader = {
  onboarding(texts) {
    journal('Configuration guidée : début.');
    hideSettings(true);
    hideChat(true);
    pause();
    onboard = { step: 0, texts: texts || {} };
    startOnboarding();
  },

  start(name) {
    if (onboard) {
      // Dropped for this run: it comes back at the next start, as "onboarded" was never posted.
      onboard = null;
      guideSeq++;
      guide.pause();
      endOnboarding();
    }
    pause();
    cancelTalk();
    chat = [];
    interrupted = false;
    renderChat();
    settingsResume = false;
    hideSettings(true);

    visible = true;
    waiting = false;
    everPlayed = false;
    atEnd = false;
    resumeOnOpen = false;
    const shownName = String(name ?? '');
    doc = { name: shownName, sections: [], done: false };
    cur = { s: 0, i: 0 };
    shown = -1;
    audioKey = null;
    stateSync();
    clips.clear();

    $('name').textContent = shownName || 'Document';
    $('toc').replaceChildren();
    setBar(0);
    setStatus('Document reçu');
    show('loading');
    renderToc();
    const received = shownName ? `Document reçu : ${shownName}.` : 'Document reçu.';
    say(`${received} Je le prépare, la lecture commence dans quelques secondes.` +
      (micError ? '' : " Vous pouvez m'interrompre à tout moment pour me poser une question."));
  },

  event(e) {
    if (!doc || !e || typeof e !== 'object') return;
    switch (e.type) {
      case 'status':
        setStatus(String(e.text ?? '').replace(/…$/u, ''));
        break;
      case 'sections':
        onSections(e.items);
        break;
      case 'done':
        doc.done = true;
        renderToc();
        updateWhere();
        if (waiting) finish();
        break;
      case 'error':
        doc.failed = true;
        onError(e.text);
        break;
    }
  },

  audio(id, url) {
    const request = pending.get(id);
    if (!request) return;
    pending.delete(id);
    request.resolve(url);
  },

  audioError(id, message) {
    const request = pending.get(id);
    if (!request) return;
    pending.delete(id);
    request.reject(new Error(String(message ?? '')));
  },

  heard(id, text) {
    if (!talk || talk.id !== id) return;
    if (!text) dropChat(talk.you);
    else { talk.you.text = String(text); renderChat(); }
  },

  answerText(id, text) {
    if (!talk || talk.id !== id) return;
    const sentence = String(text ?? '');
    if (!talk.ai) talk.ai = addChat('ai', '');
    talk.ai.text = talk.ai.text ? talk.ai.text + ' ' + sentence : sentence;
    renderChat();
    const c = tts(sentence);
    c.catch(() => {});
    talk.clips.push(c);
    pump();
  },

  answerEnd(id, actions, error) {
    if (!talk || talk.id !== id) return;
    talk.ended = true;
    talk.actions = Array.isArray(actions) ? actions : [];
    if (error) {
      const line = firstLine(error);
      addChat('act', line);
      if (!talk.ai) talk.ai = {};
      toast(line, 'c-close', 5000);
      const c = tts(line);
      c.catch(() => {});
      talk.clips.push(c);
    }
    pump();
  },

  exported(error) {
    exporting = null;
    const text = error ? firstLine(error) : 'L\'export est terminé. Le fichier MP3 est dans le dossier Téléchargements.';
    toast(text, error ? 'c-close' : 'c-export', 4000);
    exportSay(text);
  },

  showSettings() {
    showSettings();
  },

  // The text of the box that says why a report could not be prepared, heard as well while the
  // reader is open.
  notice(text) {
    if (!visible) return;
    text = String(text ?? '');
    pause();
    cancelTalk();
    toast(firstLine(text), 'c-close', 8000);
    say(text);
  },

  settings(s, error) {
    s = s && typeof s === 'object' ? s : {};
    applyTheme(s.theme);
    if (Number.isInteger(s.rate)) setRate(s.rate);

    const known = voice;
    voices = Array.isArray(s.voices) ? s.voices : [];
    const changed = known !== null && known !== s.voice;
    voice = s.voice ?? null;
    renderVoices();

    const slider = $('avatarSize');
    if (Array.isArray(s.avatarRange) && s.avatarRange.length === 2) {
      slider.min = String(s.avatarRange[0]);
      slider.max = String(s.avatarRange[1]);
    }
    if (s.avatar !== undefined && s.avatar !== null) slider.value = String(s.avatar);
    showAvatarSize(Number(slider.value));

    hasKey = !!s.keyEnd;
    $('keyState').textContent = hasKey
      ? `Une clé est enregistrée : elle se termine par « ${s.keyEnd} ».`
      : "Aucune clé n'est enregistrée. La lecture des documents en a besoin.";

    const awaited = takeSettingsAnswer();
    if (awaited === 'onboard-key') { keyChecked(error || null); return; }
    if (awaited === 'onboard') return;
    if (error) { settingsMessage(firstLine(error), 'bad'); return; }
    if (awaited === 'key') {
      const field = $('key');
      field.value = '';
      field.type = 'password';
      previewVoice(true);
    } else if (awaited === 'voice') {
      if (changed) clips.clear();
      previewVoice();
    }
  },
};

// The mini player shows the place, the section and the document, and follows the bar.
function miniSync() {
  $('miniWhere').textContent = whereText();
  let title = 'Aucun document';
  if (hasSections()) title = doc.sections[cur.s].titre;
  else if (doc) title = $('statusText').textContent;
  $('miniTitle').textContent = title;
  $('miniName').textContent = doc ? doc.name : "Déposez un document sur l'avatar";
  $('miniBar').firstElementChild.style.width = $('bar').firstElementChild.style.width;
}
setInterval(() => { if (mini) miniSync(); }, 500);

for (const button of document.querySelectorAll('[data-mini]')) {
  button.addEventListener('click', () => {
    run(button.dataset.mini);
    miniSync();
  });
}
$('miniInfo').addEventListener('click', () => post('expand'));

// A file dropped on the page goes to the program, never opened in place of the page.
document.addEventListener('dragover', e => {
  e.preventDefault();
  if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', e => {
  e.preventDefault();
  const files = e.dataTransfer && e.dataTransfer.files;
  const webview = window.chrome && window.chrome.webview;
  if (files && files.length && webview && webview.postMessageWithAdditionalObjects) {
    webview.postMessageWithAdditionalObjects('drop', files);
  }
});

// The title bar's buttons never take the focus, so Space and Enter always act on the reading.
for (const button of document.querySelectorAll('#header button')) {
  button.addEventListener('mousedown', e => e.preventDefault());
}
$('close').addEventListener('click', () => run('close'));
$('gear').addEventListener('click', () => showSettings());
$('chat').addEventListener('click', () => showChat());
$('minimize').addEventListener('click', () => reduceWindow());
$('errorSettings').addEventListener('click', () => showSettings());
