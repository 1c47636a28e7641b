'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor, runAxe, screenshot, CLIPS } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SETTINGS = { theme: 'braise', rate: 2, avatar: 100, avatarRange: [60, 200], voices: [], voice: null, keyEnd: 'abcd' };
const THREE = [
  { titre: 'Un', texte: 'Premier.' },
  { titre: 'Deux', texte: 'Second.' },
  { titre: 'Trois', texte: 'Dernier.' },
];
const LONG = 'data:audio/mpeg;base64,' + fs.readFileSync(path.join(__dirname, 'fixtures', 'longue.mp3')).toString('base64');
const DEFAULT_WORDS = "vitesse 1 fois (valeurs possibles : 0,75 ; 0,9 ; 1 ; 1,1 ; 1,25 ; 1,5 ; 1,75 ; 2) ; " +
  "taille de l'avatar 100 pour cent (de 60 à 200, par pas de 10) ; " +
  'thème de couleur braise : Braise, rouge et orange (autres thèmes : foret : Forêt, vert) ; écran affiché : le document.';

// A page with a document of three sections being read; with hold, its speech requests stay open.
async function reading(options = {}, { hold = true, done = true } = {}) {
  const page = await openPage(browser, options);
  await call(page, 'reader.settings', { ...SETTINGS, theme: options.theme || 'braise' }, null);
  if (hold) await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: THREE });
  if (done) await call(page, 'reader.event', { type: 'done' });
  await waitFor(page, () => playing);
  return page;
}
const entries = page => page.evaluate(() => chat.map(e => `${e.who}:${e.text}`));
const asks = async page => (await posted(page)).filter(m => m.startsWith('ask'));

test('a typed question: blanks post nothing, the question goes with the reader state, answers of other exchanges are ignored', async () => {
  const page = await reading();
  await page.evaluate(() => showChat());
  await page.fill('#chatInput', '   ');
  await page.press('#chatInput', 'Enter');
  assert.deepEqual(await asks(page), []);
  assert.deepEqual(await page.locator('#chatLog p').allTextContents(), ['Aucun échange pour ce document.']);
  assert.equal(await page.evaluate(() => playing), true, 'blanks do not stop the reading');

  await page.fill('#chatInput', '  De quoi parle le chapitre deux ?  ');
  await page.press('#chatInput', 'Enter');
  const words = DEFAULT_WORDS.replace('le document.', 'la conversation écrite.');
  assert.deepEqual(await asks(page), ['ask:{"id":1,"text":"De quoi parle le chapitre deux ?","state":{"titles":["Un","Deux","Trois"],' +
    `"section":1,"done":true,"held":true,"settings":${JSON.stringify(words)}}}`]);
  assert.equal(await page.inputValue('#chatInput'), '');
  assert.deepEqual(await page.evaluate(() => [playing, interrupted, talk.id]), [false, true, 1]);
  assert.equal(await page.textContent('#stateText'), 'Je cherche');

  // Late calls of another exchange change nothing.
  await call(page, 'reader.answerText', 0, 'Ancienne réponse.');
  await call(page, 'reader.heard', 2, 'autre');
  await call(page, 'reader.answerEnd', 2, [{ name: 'mettre_en_pause' }], null);
  assert.deepEqual(await entries(page), ['you:De quoi parle le chapitre deux ?']);
  assert.equal(await page.evaluate(() => talk.ended), false);

  // The model's words are text, never markup.
  await call(page, 'reader.answerText', 1, 'Le <b>budget</b> <img src=x onerror="window.hacked=1">.');
  assert.deepEqual(await entries(page), ['you:De quoi parle le chapitre deux ?', 'ai:Le <b>budget</b> <img src=x onerror="window.hacked=1">.']);
  assert.equal(await page.locator('#chatLog b, #chatLog img').count(), 0);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
});

test('the answer plays one clip at a time, a failed clip is skipped, and the actions run after the last clip', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  await page.evaluate(() => {
    window.host.failing = ['Deuxième'];
    window.rec = [];
    for (const type of ['playing', 'ended']) answer.addEventListener(type, () => window.rec.push(type));
    const postMessage = window.ipc.postMessage;
    window.ipc.postMessage = msg => {
      if (msg.startsWith("log:Commandes de l'agent exécutées")) window.rec.push(msg.slice(4));
      postMessage(msg);
    };
    const t = beginTalk();
    ask(t, { audio: 'UklGRg==' });
  });
  assert.ok((await asks(page))[0].startsWith('ask:{"id":1,"audio":"UklGRg==","state":{"titles":[],"section":1,"done":false,"held":false,'));
  await call(page, 'reader.heard', 1, 'Plus vite');
  for (const sentence of ['Première phrase.', 'Deuxième.', 'Troisième.']) await call(page, 'reader.answerText', 1, sentence);
  await call(page, 'reader.answerEnd', 1, [{ name: 'changer_vitesse', args: { vitesse: 1.5 } }], null);
  await waitFor(page, () => document.getElementById('stateText').textContent === 'Je vous réponds');
  assert.equal(await page.evaluate(() => rateIndex), 2, 'no action before the answer is said');
  await waitFor(page, () => window.rec.length === 5);
  assert.deepEqual(await page.evaluate(() => window.rec), ['playing', 'ended', 'playing', 'ended',
    'Commandes de l\'agent exécutées : [{"name":"changer_vitesse","args":{"vitesse":1.5}}]']);
  assert.deepEqual(await entries(page), ['you:Plus vite', 'ai:Première phrase. Deuxième. Troisième.',
    'act:Vitesse de lecture : 1,5 fois, au lieu de 1 fois.']);
  assert.deepEqual(await page.evaluate(() => [rateIndex, talk, talkUntil > Date.now() + 50000]), [5, null, true]);
  assert.ok((await posted(page)).includes('settings-rate:5'));
});

// [action, arguments, the line it adds, the messages it posts, the state it leaves, 'paused' to
// pause the reading first]
const ACTIONS = [
  ['changer_vitesse', { vitesse: '1,3' }, "Vitesse de lecture : 1,25 fois, au lieu de 1 fois. C'est la valeur possible la plus proche de votre demande.", ['settings-rate:4'], { rate: 1.25, toast: 'Vitesse 1,25×' }],
  ['changer_vitesse', { vitesse: 1.25 }, 'Vitesse de lecture : la valeur est déjà 1,25 fois.', ['settings-rate:4'], { rate: 1.25 }],
  ['changer_vitesse', { vitesse: '' }, "Je n'ai pas compris la vitesse demandée. La vitesse reste à 1,25 fois.", [], { rate: 1.25 }],
  ['changer_vitesse', {}, "Je n'ai pas compris la vitesse demandée. La vitesse reste à 1,25 fois.", [], { rate: 1.25 }],
  ['changer_vitesse', { vitesse: '1e0' }, "Je n'ai pas compris la vitesse demandée. La vitesse reste à 1,25 fois.", [], { rate: 1.25 }],
  ['changer_vitesse', { vitesse: [2] }, "Je n'ai pas compris la vitesse demandée. La vitesse reste à 1,25 fois.", [], { rate: 1.25 }],
  ['changer_vitesse', { vitesse: 0.825 }, "Vitesse de lecture : 0,75 fois, au lieu de 1,25 fois. C'est la valeur possible la plus proche de votre demande.", ['settings-rate:0'], { rate: 0.75 }],
  ['changer_vitesse', { vitesse: ' 2.0 ' }, 'Vitesse de lecture : 2 fois, au lieu de 0,75 fois.', ['settings-rate:7'], { rate: 2 }],
  ['changer_taille_avatar', { pourcent: 64 }, "Taille de l'avatar : 60 pour cent, au lieu de 100 pour cent. C'est la valeur possible la plus proche de votre demande.", ['settings-avatar:60'], { avatar: '60', shown: '60 %', toast: 'Avatar 60 %' }],
  ['changer_taille_avatar', { pourcent: 250 }, "Taille de l'avatar : 200 pour cent, au lieu de 60 pour cent. C'est la valeur possible la plus proche de votre demande.", ['settings-avatar:200'], { avatar: '200' }],
  ['changer_taille_avatar', { pourcent: '105' }, "Taille de l'avatar : 110 pour cent, au lieu de 200 pour cent. C'est la valeur possible la plus proche de votre demande.", ['settings-avatar:110'], { avatar: '110' }],
  ['changer_taille_avatar', { pourcent: 110 }, "Taille de l'avatar : la valeur est déjà 110 pour cent.", ['settings-avatar:110'], { avatar: '110' }],
  ['changer_taille_avatar', {}, "Je n'ai pas compris la taille demandée. L'avatar reste à 110 pour cent.", [], { avatar: '110' }],
  ['changer_taille_avatar', { pourcent: null }, "Je n'ai pas compris la taille demandée. L'avatar reste à 110 pour cent.", [], { avatar: '110' }],
  ['changer_taille_avatar', { pourcent: '' }, "Je n'ai pas compris la taille demandée. L'avatar reste à 110 pour cent.", [], { avatar: '110' }],
  ['changer_theme', { theme: 'foret' }, 'Thème de couleur : Forêt, vert, au lieu de Braise, rouge et orange.', ['settings-theme:foret'], { theme: 'foret', toast: 'Thème Forêt, vert' }],
  ['changer_theme', { theme: 'rose' }, 'Je ne connais pas ce thème. Le thème reste Forêt, vert.', [], { theme: 'foret' }],
  ['lire_chapitre', { numero: 9 }, "Le chapitre 9 n'existe pas.", [], { toast: "Ce chapitre n'existe pas.", place: [0, 0] }],
  ['lire_chapitre', { numero: '' }, "Le chapitre demandé n'existe pas.", [], { place: [0, 0] }],
  ['lire_chapitre', { numero: 1.5 }, "Le chapitre 1,5 n'existe pas.", [], { place: [0, 0] }],
  ['lire_chapitre', { numero: '3' }, '▶ Lecture du chapitre 3', [], { place: [2, 0], playing: true }],
  ['lire_chapitre', { numero: 2 }, '▶ Lecture du chapitre 2', [], { place: [1, 0], playing: true }],
  ['mettre_en_pause', {}, '❚❚ Lecture en pause', [], { interrupted: false }],
  ['ignorer', {}, 'Bruit ou paroles ignorés', [], {}],
  ['reprendre_lecture', {}, '▶ Reprise de la lecture', [], { playing: true }, 'paused'],
  ['signaler_probleme', {}, '✉ Signalement au support', [], {}],
  ['afficher', { ecran: 'lecture' }, 'Le document est déjà affiché.', [], { chatOpen: false, settingsOpen: false }],
  ['afficher', { ecran: 'conversation' }, 'Conversation écrite ouverte', [], { chatOpen: true }],
  ['afficher', { ecran: 'lecture' }, 'Conversation écrite fermée.', [], { chatOpen: false }],
  ['afficher', { ecran: 'parametres' }, 'Paramètres ouverts', ['settings-get'], { settingsOpen: true, byVoice: true }],
  ['afficher', { ecran: 'conversation' }, 'Conversation écrite ouverte', [], { settingsOpen: false, chatOpen: true }],
  ['afficher', { ecran: 'parametres' }, 'Paramètres ouverts', ['settings-get'], { settingsOpen: true, chatOpen: false }],
  ['afficher', { ecran: 'lecture' }, 'Paramètres fermés.', [], { settingsOpen: false }],
];

test('each agent action, with good and bad arguments', async () => {
  const page = await reading();
  for (const [name, args, line, posts, state, paused] of ACTIONS) {
    const got = await page.evaluate(([n, a, p]) => {
      if (p) pause();
      const from = window.host.posted.length;
      AGENT_ACTIONS[n](a);
      const last = chat[chat.length - 1];
      return {
        line: last && last.text,
        posts: window.host.posted.slice(from).filter(m => !/^(log|tts):/.test(m)),
        rate: RATES[rateIndex], avatar: $('avatarSize').value, shown: $('avatarValue').textContent,
        theme: document.documentElement.dataset.theme, toast: $('toast').textContent,
        place: [cur.s, cur.i], playing, interrupted, chatOpen, settingsOpen, byVoice: settingsByVoice,
      };
    }, [name, args, paused]);
    const label = `${name} ${JSON.stringify(args)}`;
    assert.equal(got.line, line, label);
    assert.deepEqual(got.posts, posts, label);
    for (const key of Object.keys(state)) assert.deepEqual(got[key], state[key], `${label}: ${key}`);
  }
  // The settings opened by the agent say how to use them.
  await waitFor(page, () => window.host.speech.some(r => r.text.startsWith('Paramètres ouverts. Dites-moi le réglage à changer')));
});

test('in the mini player a screen asked for first expands the reader', async () => {
  const page = await reading();
  await call(page, 'lirelle.mini', true);
  const from = (await posted(page)).length;
  await page.evaluate(() => AGENT_ACTIONS.afficher({ ecran: 'parametres' }));
  assert.deepEqual((await posted(page)).slice(from).filter(m => !/^(log|tts):/.test(m)), ['expand', 'settings-get']);
});

test('the export action says why it does nothing without a document or while this one is exported', async () => {
  const page = await openPage(browser);
  await call(page, 'lirelle.opened');
  await page.evaluate(() => AGENT_ACTIONS.exporter_audio());
  await waitFor(page, () => window.host.speech.some(r => r.text === "Il n'y a pas encore de document à exporter. Déposez d'abord un document sur l'avatar."));
  await call(page, 'reader.start', 'doc.pdf');
  await call(page, 'reader.event', { type: 'sections', items: THREE });
  await page.evaluate(() => { exporting = doc; AGENT_ACTIONS.exporter_audio(); });
  await waitFor(page, () => window.host.speech.some(r => r.text === "L'export de ce document est déjà en cours. Je vous préviens à chaque quart."));
  assert.equal(await page.evaluate(() => chat.length), 0);
});

test('unknown actions are skipped, the others run in order, and args null counts as no arguments', async () => {
  const page = await reading();
  await page.evaluate(() => beginTalk());
  const actions = [{ name: 'danser', args: {} }, { name: 'toString' }, { name: 'changer_taille_avatar', args: null },
    { name: 'changer_taille_avatar', args: 130 }, null, { name: 'ignorer' }];
  await call(page, 'reader.answerEnd', 1, actions, null);
  assert.deepEqual((await entries(page)).slice(1), ["act:Je n'ai pas compris la taille demandée. L'avatar reste à 100 pour cent.",
    "act:Je n'ai pas compris la taille demandée. L'avatar reste à 100 pour cent.", 'act:Bruit ou paroles ignorés']);
  assert.ok((await posted(page)).includes("log:Commandes de l'agent exécutées : " + JSON.stringify(actions)));
  assert.equal(await page.evaluate(() => talk), null);
});

test('after an interrupted reading: "ignorer" resumes 3 s back, "mettre_en_pause" stays paused, a change resumes once told', async () => {
  const page = await reading({}, { hold: false, done: true });
  await page.evaluate(url => { window.host.clips = [url]; clips.clear(); play(0, 1); }, LONG);
  await waitFor(page, () => audioKey === '0:1' && !audio.paused && audio.duration > 4);
  await page.evaluate(() => { audio.currentTime = 3.6; });
  await waitFor(page, () => audio.currentTime >= 3.6);

  const held = await page.evaluate(() => { beginTalk(); return [interrupted, playing, audio.currentTime]; });
  assert.equal(held[0], true);
  assert.equal(held[1], false);
  await call(page, 'reader.answerEnd', 1, [{ name: 'ignorer' }], null);
  const after = await page.evaluate(() => [playing, audioKey, audio.currentTime]);
  assert.equal(after[0], true);
  assert.equal(after[1], '0:1');
  assert.ok(Math.abs(after[2] - (held[2] - 3)) < 0.3, `went back from ${held[2]} to ${after[2]}`);
  await page.evaluate(short => { window.host.clips = short; }, CLIPS);

  await page.evaluate(() => beginTalk());
  await call(page, 'reader.answerEnd', 2, [{ name: 'mettre_en_pause' }], null);
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => [playing, interrupted]), [false, false]);

  // The agent spoke: the reading does not go on by itself.
  await page.evaluate(() => { resume(); beginTalk(); });
  await call(page, 'reader.answerText', 3, 'Le chapitre un parle du début.');
  await call(page, 'reader.answerEnd', 3, [{ name: 'ignorer' }], null);
  await waitFor(page, () => talk === null);
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => [playing, interrupted]), [false, true]);

  // A change of setting is told, then the interrupted reading goes on.
  await page.evaluate(() => beginTalk());
  await call(page, 'reader.answerEnd', 4, [{ name: 'changer_vitesse', args: { vitesse: 1.1 } }], null);
  await waitFor(page, () => window.host.speech.some(r => r.text === 'Vitesse de lecture : 1,1 fois, au lieu de 1 fois.'));
  await waitFor(page, () => playing);
  assert.equal(await page.evaluate(() => interrupted), false);
});

test('a new exchange cancels the one before: ask-cancel only when it had not ended, no empty question left', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.settings', SETTINGS, null);
  await page.evaluate(() => { window.host.mode = 'hold'; beginTalk(); beginTalk(); });
  assert.deepEqual(await asks(page), ['ask-cancel']);
  assert.ok((await posted(page)).includes('log:Échange 1 interrompu.'));
  assert.deepEqual(await entries(page), ['you:…']);

  await call(page, 'reader.heard', 2, 'Bonjour');
  await call(page, 'reader.answerText', 2, 'Bonjour à vous.');
  await call(page, 'reader.answerEnd', 2, [], null);
  await page.evaluate(() => { const r = window.host.held.pop(); window.host.answer(r.id, r.text); });
  await waitFor(page, () => !answer.paused);
  await page.evaluate(() => beginTalk());
  assert.deepEqual(await asks(page), ['ask-cancel'], 'an ended exchange is not cancelled at the program');
  assert.deepEqual(await page.evaluate(() => [answer.paused, talk.id]), [true, 3]);
  assert.deepEqual(await entries(page), ['you:Bonjour', 'ai:Bonjour à vous.', 'you:…']);

  // A question heard as noise leaves no line; the turn's "ignorer" is shown.
  await call(page, 'reader.heard', 3, '');
  await call(page, 'reader.answerEnd', 3, [{ name: 'ignorer' }], null);
  assert.deepEqual(await entries(page), ['you:Bonjour', 'ai:Bonjour à vous.', 'act:Bruit ou paroles ignorés']);
});

test('an error of the exchange is written, shown and said, and keeps the reading paused', async () => {
  const page = await reading({}, { hold: false });
  await page.evaluate(() => beginTalk());
  await call(page, 'reader.answerEnd', 1, [{ name: 'ignorer' }], "Je n'ai pas de réponse.\nempty stream");
  assert.equal(await page.textContent('#toast'), "Je n'ai pas de réponse.");
  await waitFor(page, () => talk === null);
  await page.waitForTimeout(300);
  assert.deepEqual((await entries(page)).slice(-2), ["act:Je n'ai pas de réponse.", 'act:Bruit ou paroles ignorés']);
  assert.ok(await page.evaluate(() => window.host.speech.some(r => r.text === "Je n'ai pas de réponse.")));
  assert.deepEqual(await page.evaluate(() => [playing, interrupted]), [false, true]);
});

test('the settings in words follow the theme and the screen', async () => {
  const page = await openPage(browser, { theme: 'foret' });
  assert.equal(await page.evaluate(() => settingsWords()), DEFAULT_WORDS
    .replace('braise : Braise, rouge et orange (autres thèmes : foret : Forêt, vert)', 'foret : Forêt, vert (autres thèmes : braise : Braise, rouge et orange)'));
  await page.evaluate(() => { setRate(4); $('avatarSize').value = '150'; showSettings(); });
  const words = await page.evaluate(() => settingsWords());
  assert.ok(words.startsWith('vitesse 1,25 fois (') && words.includes("taille de l'avatar 150 pour cent") && words.endsWith('écran affiché : les paramètres.'), words);
});

test('the conversation sheet opens and closes by its button and its veil, and passes axe in both themes', async () => {
  for (const theme of ['braise', 'foret']) {
    const page = await reading({ theme, reducedMotion: 'reduce' });
    await page.click('#chat');
    await waitFor(page, () => document.activeElement === document.getElementById('chatInput'));
    await page.fill('#chatInput', 'Combien de chapitres ?');
    await page.click('#chatForm button[type="submit"]');
    await call(page, 'reader.answerText', 1, 'Le document a trois chapitres : Un, Deux et Trois.');
    assert.deepEqual(await page.locator('#chatLog p').evaluateAll(els => els.map(el => el.className)), ['you', 'ai']);
    assert.deepEqual(await runAxe(page), [], theme);
    await screenshot(page, `conversation-${theme}.png`);
    await page.click('#chatClose');
    await waitFor(page, () => document.getElementById('chatPanel').hidden);
    await page.click('#chat');
    await page.mouse.click(5, 890);
    await waitFor(page, () => !chatOpen && document.getElementById('chatPanel').hidden);
    await page.close();
  }
});
