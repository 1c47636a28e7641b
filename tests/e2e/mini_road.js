// The mini-player's road in the end-to-end run, driven from the browser side of the bridge: once
// the reading has started, the page's reduce button; the program shrinks the reader into the
// mini-player while the reading goes on; a screenshot of the mini-player (the page, and the Wine
// desktop with the bubble beside it); then a click on the player's text gives the full reader back.
// The steps go to the journal as {kind: 'road', step}; tests/e2e/check_mini.js reads them.
'use strict';
const { execFile } = require('node:child_process');
const path = require('node:path');

function miniRoad({ note, later, screenshot, page, artifacts }) {
  let step = 'waiting';
  let clickedAt = 0;
  const go = (next, extra = {}) => { step = next; note({ kind: 'road', step: next, ...extra }); };
  const desktop = name => new Promise(resolve =>
    execFile('/usr/bin/import', ['-window', 'root', path.join(artifacts, name)], () => resolve()));

  return {
    // The page's events: a speech clip that plays or ends.
    onPage(kind, text) {
      const speech = (kind === 'playing' || kind === 'ended') && text.startsWith('data:');
      if (step === 'waiting' && kind === 'playing' && speech) {
        go('reading');
        // The clicks run beside the bridge's work, as a person's would.
        setTimeout(() => {
          clickedAt = Date.now();
          go('minimise');
          page().click('#minimize').catch(e => note({ kind: 'bridge-error', text: String(e) }));
        }, 1500);
      } else if (step === 'mini' && speech) {
        go('reading-goes-on', { event: kind });
        later(async () => {
          const screen = await page().evaluate(() => ({
            mini: document.documentElement.classList.contains('mini'),
            shown: getComputedStyle(document.getElementById('mini')).display !== 'none',
            title: document.getElementById('miniTitle').textContent,
          }));
          note({ kind: 'road', step: 'mini-screen', ...screen });
          await screenshot('mini');
          await desktop('mini-desktop.png');
          go('expand');
          page().click('#miniInfo').catch(e => note({ kind: 'bridge-error', text: String(e) }));
        });
      }
    },
    // The program's page calls.
    onScript(script) {
      if (step === 'minimise' && script === 'lirelle.mini(true)') note({ kind: 'road', step: 'shrink', after_ms: Date.now() - clickedAt });
      if (step === 'minimise' && script === 'lirelle.miniShown()') go('mini');
    },
  };
}

module.exports = { miniRoad };
