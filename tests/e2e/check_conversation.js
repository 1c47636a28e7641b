// Judges the conversation's road (conversation.sh) from the bridge's journal and the program's log.
'use strict';

const callArgs = (text, name) => {
  const m = new RegExp(`^reader\\.${name}\\((\\d+),([\\s\\S]*)\\)$`).exec(text);
  return m ? { id: Number(m[1]), rest: m[2] } : null;
};

function checkConversation(journal, log, check) {
  const messages = journal.filter(e => e.kind === 'message').map(e => e.text);
  const scripts = journal.filter(e => e.kind === 'script').map(e => e.text);
  const steps = journal.filter(e => e.kind === 'step');
  const stepAnswer = body => (steps.find(s => s.text === body) || {}).ok;

  // 1. The typed question goes with the reader's state, and its answer is heard sentence by sentence.
  check(messages.some(m => m.startsWith('ask:{"id":1,"text":"De quoi parle la réunion publique ?","state":{"titles":["')),
    'the typed question was not posted with its state');
  const sentences = scripts.map(s => callArgs(s, 'answerText')).filter(a => a && a.id === 1).map(a => JSON.parse(a.rest));
  check(sentences.length > 0, 'the first question got no sentence');
  const asked = new Map();
  for (const m of messages) {
    const t = /^tts:(\d+):([\s\S]*)$/.exec(m);
    if (t && !asked.has(t[2])) asked.set(t[2], Number(t[1]));
  }
  const kinds = kind => new Set(journal.filter(e => e.kind === kind).map(e => e.id));
  const [answered, played, ended] = ['audio', 'playing', 'ended'].map(kinds);
  for (const sentence of sentences) {
    const id = asked.get(sentence);
    check(id !== undefined, `the answer "${sentence.slice(0, 50)}" was never asked for as speech`);
    check(answered.has(id) && played.has(id) && ended.has(id), `the answer "${sentence.slice(0, 50)}" was not played to its end`);
  }

  // 2. "mets la lecture en pause" while the reading plays: the tool's action, and the reading stays paused.
  check(messages.some(m => m.startsWith('ask:{"id":2,"text":"mets la lecture en pause"')), 'the pause request was not posted');
  const actions = journal.findIndex(e => e.kind === 'message' && e.text.startsWith("log:Commandes de l'agent exécutées : ") && e.text.includes('"mettre_en_pause"'));
  check(actions >= 0, 'the page never ran the pause tool');
  const nextDrop = journal.findIndex(e => e.kind === 'step' && e.text.includes('window.firstDoc'));
  check(!journal.slice(actions, nextDrop).some(e => e.kind === 'message' && e.text.startsWith('log:Lecture : ')),
    'the reading started again after the pause request');
  check(JSON.stringify(stepAnswer('{"eval":"({paused: !playing && audio.paused, interrupted})"}')) === '{"paused":true,"interrupted":false}',
    'the reading was not left paused after the pause request');

  // 3. A new document starts an empty conversation, on the page and for the agent.
  check(stepAnswer('{"eval":"chat.length"}') === 0, 'the new document kept the written conversation');
  const history = [...log.matchAll(/Tour \d+ : message au modèle \S+ \((\d+) messages d'historique\)/g)].map(m => Number(m[1]));
  check(history.length === 3 && history[0] === 0 && history[1] > 0 && history[2] === 0,
    `the turns' histories were ${JSON.stringify(history)}, not 0, more, then 0 after the new drop`);

  const shots = journal.filter(e => e.kind === 'screenshot').map(e => e.file);
  for (const theme of ['braise', 'foret']) check(shots.some(f => f.endsWith(`conversation-${theme}.png`)), `no screenshot of the conversation in ${theme}`);
  return sentences.length;
}

module.exports = { checkConversation };
