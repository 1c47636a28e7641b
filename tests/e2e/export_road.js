// The export's road in the bridge: D while the second chapter is read, then, once the program has
// answered with reader.exported and the page has said so, the reading goes on where it paused.
'use strict';

const START = /^log:Lecture : chapitre 2, morceau 1 sur /;

function exportRoad({ page, note, screenshot }) {
  let pressed = false;
  let answered = false;
  const act = work => work().catch(e => note({ kind: 'bridge-error', text: 'export road: ' + String(e && e.stack || e) }));
  return {
    fromPage(text) {
      if (pressed || !START.test(text)) return;
      pressed = true;
      // Not on the bridge's chain: the export's speech answers travel on it.
      act(async () => {
        await page().keyboard.press('d');
        await new Promise(resolve => setTimeout(resolve, 300));
        let how = 'key D';
        if (!(await page().evaluate(() => !!exporting))) {
          how = 'footer key D';
          await page().click('#keys kbd[data-action="export"]');
        }
        note({ kind: 'export-pressed', text: how });
      });
    },
    fromProgram(script) {
      if (answered || !script.startsWith('reader.exported(')) return;
      answered = true;
      act(async () => {
        await new Promise(resolve => setTimeout(resolve, 300));
        await screenshot('exported');  // the toast with the result
        note({ kind: 'export-answered', text: script });
        await page().evaluate(() => exportVoice);
        await page().click('#keys kbd[data-action="toggle"]');
      });
    },
  };
}

module.exports = { exportRoad };
