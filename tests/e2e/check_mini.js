// The checks of the mini-player's road (tests/e2e/mini_road.js) on one end-to-end run's journal
// and log: the reader became the mini-player without a pause, the reading went on in it, and a
// click on its text gave the full reader back.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// A PNG's width and height, from its header.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function checkMiniRoad(journal, log, shots, check, artifacts) {
  const at = (test, from = 0) => { const i = journal.findIndex((e, j) => j >= from && test(e)); return i < 0 ? Infinity : i; };
  const road = step => at(e => e.kind === 'road' && e.step === step);
  const script = (text, from) => at(e => e.kind === 'script' && e.text === text, from);
  const minimised = at(e => e.kind === 'message' && e.text === 'minimize');
  const miniOn = script('lirelle.mini(true)', minimised);
  const shown = script('lirelle.miniShown()', miniOn);
  const miniOff = script('lirelle.mini(false)', shown);
  const reopened = script('lirelle.opened()', miniOff);
  check(road('minimise') < Infinity, 'the road never pressed the reduce button (did the reading start?)');
  check(minimised < Infinity, 'the page never posted "minimize"');
  check(miniOn < shown && shown < miniOff && miniOff < reopened,
    'the program did not run lirelle.mini(true), lirelle.miniShown(), lirelle.mini(false), lirelle.opened() in turn');
  check(script('lirelle.pause()', minimised) > miniOff, 'the reading was paused for the mini-player');
  const speechInMini = journal.slice(shown, miniOff).filter(e => (e.kind === 'playing' || e.kind === 'ended') && e.src === 'data');
  check(speechInMini.length > 0, 'no speech played or ended while the reader was the mini-player');
  // The hidden window is sized to the player just before the page turns into it.
  const sized = journal.slice(minimised, shown).filter(e => e.kind === 'bounds');
  check(sized.some(e => e.width === 500 && e.height === 132), `the view was never sized to the mini-player: ${JSON.stringify(sized)}`);
  check(journal.slice(shown).some(e => e.kind === 'bounds' && e.width > 500), 'the view did not grow back to the full reader');
  check(/Lecteur réduit en mini-lecteur\./.test(log), 'the log lacks "Lecteur réduit en mini-lecteur."');
  const screen = journal.find(e => e.kind === 'road' && e.step === 'mini-screen');
  check(screen && screen.mini && screen.shown && screen.title, `the page did not show its mini screen: ${JSON.stringify(screen)}`);
  const shot = shots.find(f => f.endsWith('-mini.png'));
  check(shot && shots.includes('mini-desktop.png'), `no screenshot of the mini-player: ${shots}`);
  if (shot) check(pngSize(path.join(artifacts, shot)).join('x') === '500x132', `the mini-player's screenshot is ${pngSize(path.join(artifacts, shot))}`);

  // Figures for bench/README.md, not checks: how long after the page's request the capture went
  // back to the program (the shrink waits 0.4 s for it), and when the page turned into the player.
  const request = journal[minimised];
  const capture = journal.slice(minimised).find(e => e.kind === 'capture');
  const shrink = journal.find(e => e.kind === 'road' && e.step === 'shrink');
  if (request && capture && shrink)
    console.log(`e2e: mini-player: the capture went back ${capture.at - request.at} ms after "minimize" ` +
      `(${capture.ms} ms in Chromium, ${capture.bytes} bytes of PNG); the page turned into the player ` +
      `${shrink.after_ms} ms after the reduce button`);
}

module.exports = { checkMiniRoad };
