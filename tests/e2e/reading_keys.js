// The reading keys end to end. `drive` runs in the bridge once chapter 2's text plays: it notes
// the word highlighted and takes a screenshot of it, then pauses with Space, holds ← to go back
// phrase by phrase, releases it and resumes with Space, noting the page's state after each step.
// `check` reads those notes back from the journal.
'use strict';

const START = 'log:Lecture : chapitre 2, morceau 2 ';

async function drive(page, note, screenshot) {
  const state = step => page.evaluate(step => {
    const range = [...(CSS.highlights.get('word') || [])][0];
    return { step, playing, rewinding, piece: audioKey, time: audio.currentTime, pill: document.getElementById('stateText').textContent,
      word: range ? range.toString() : null, shown: range ? range.startContainer.textContent : null };
  }, step);
  await page.waitForFunction(() => audioKey === '1:1' && !audio.paused && audio.currentTime > 1.5 && CSS.highlights.get('word').size > 0,
    null, { timeout: 20000 });
  note({ kind: 'keys', ...await state('word') });
  await screenshot('word');
  await page.keyboard.press(' ');
  note({ kind: 'keys', ...await state('pause') });
  await page.keyboard.down('ArrowLeft');
  await page.waitForTimeout(1800);
  note({ kind: 'keys', ...await state('rewind') });
  await screenshot('rewind');
  await page.keyboard.up('ArrowLeft');
  await page.waitForTimeout(300);
  note({ kind: 'keys', ...await state('release') });
  await page.keyboard.press(' ');
  await page.waitForFunction(() => playing && !audio.paused, null, { timeout: 10000 });
  note({ kind: 'keys', ...await state('resume') });
}

function check(journal, fail) {
  const steps = Object.fromEntries(journal.filter(e => e.kind === 'keys').map(e => [e.step, e]));
  const { word, pause, rewind, release, resume } = steps;
  if (!word || !resume) {
    fail(`the reading keys' road did not finish: ${Object.keys(steps)}`);
    return;
  }
  // A word of the text, in the piece being heard, not a mark of punctuation.
  const spoken = word.shown && word.shown.split(/\s+/).includes(word.word);
  if (!/[\p{L}\p{N}]/u.test(word.word || '') || !spoken) fail(`the word highlighted is ${JSON.stringify(word.word)} in ${JSON.stringify(word.shown)}`);
  if (pause.playing || pause.pill !== 'En pause') fail(`Space did not pause: ${JSON.stringify(pause)}`);
  if (!rewind.rewinding || rewind.pill !== '◀◀ Phrase précédente') fail(`← held did not go back: ${JSON.stringify(rewind)}`);
  // Paused when ← was pressed: the reading stays paused, earlier than where it was.
  const earlier = release.piece < pause.piece || (release.piece === pause.piece && release.time < pause.time - 0.05);
  if (release.playing || release.rewinding || !earlier) fail(`the release did not stay paused at an earlier phrase: ${JSON.stringify({ pause, release })}`);
  if (!resume.playing || resume.pill !== 'En lecture') fail(`Space did not resume: ${JSON.stringify(resume)}`);
  const logs = journal.filter(e => e.kind === 'message' && e.text.startsWith('log:Touche')).map(e => e.text);
  for (const line of ['log:Touche : toggle', 'log:Touche maintenue : ArrowLeft (début)', 'log:Touche maintenue : ArrowLeft (fin)']) {
    if (!logs.includes(line)) fail(`the page's log lacks "${line.slice(4)}"`);
  }
}

module.exports = { START, drive, check };
