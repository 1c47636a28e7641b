'use strict';
// What fits in the window, measured box by box at 1280 × 800 and at 200 % zoom of that window
// (640 × 400 CSS pixels): long names and titles, the footer while the reading pauses, and the
// centre screens of a short window.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, screenshot } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SIZES = [
  { name: '1280x800', viewport: { width: 1280, height: 800 }, zoom: 1 },
  { name: '200pc', viewport: { width: 640, height: 400 }, zoom: 2 },
];

const LONG_TITLE = 'Guide du nouveau résident : règlement_intérieur_de_la_résidence_des_Tilleuls_2024 et ses annexes';

async function documentOnScreen(page, name) {
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', name);
  await call(page, 'reader.event', { type: 'sections', items: [
    { titre: LONG_TITLE, texte: 'Bienvenue. Voici ce qu\'il faut savoir.' },
    { titre: 'Deuxième partie', texte: 'La suite.' },
  ] });
  await page.waitForFunction(() => !document.getElementById('reading').hidden && document.querySelector('#toc li.now'));
}

for (const size of SIZES) {
  test(`at ${size.name} long titles in the table of contents wrap, and the panel never scrolls sideways`, async () => {
    const page = await openPage(browser, { viewport: size.viewport, zoom: size.zoom });
    await documentOnScreen(page, 'notes.txt');
    const rows = await page.$$eval('#toc li:not(.skeleton) button', buttons => {
      const side = document.getElementById('side');
      return buttons.map(b => ({ right: b.getBoundingClientRect().right, limit: side.getBoundingClientRect().right,
        title: b.querySelector('.t').getBoundingClientRect().height, sideways: side.scrollWidth > side.clientWidth }));
    });
    for (const row of rows) {
      assert.ok(row.right <= row.limit + 0.5, `a row ends at ${row.right}, past the panel's ${row.limit}`);
      assert.equal(row.sideways, false, 'the panel scrolls sideways');
    }
    assert.ok(rows[0].title > 60, 'the long title wraps onto several lines');
    assert.ok(await page.$eval('#reading', el => el.scrollWidth <= el.clientWidth), 'the reading view scrolls sideways');
    await screenshot(page, `layout-toc-${size.name}.png`);
    await page.context().close();
  });

}
