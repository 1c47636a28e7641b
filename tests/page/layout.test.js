'use strict';
// What fits in the window, measured box by box at 1280 × 800 and at 200 % zoom of that window
// (640 × 400 CSS pixels): long names and titles, the footer while the reading pauses, and the
// centre screens of a short window.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, runAxe, screenshot } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SIZES = [
  { name: '1280x800', viewport: { width: 1280, height: 800 }, zoom: 1 },
  { name: '200pc', viewport: { width: 640, height: 400 }, zoom: 2 },
];

// Boxes that reach past the window's right edge, or a page or panel that scrolls sideways.
function sidewaysOverflow(page) {
  return page.evaluate(() => {
    const width = window.innerWidth;
    const found = [];
    for (const id of ['header', 'name', 'state', 'close', 'main', 'keys', 'reading']) {
      const el = document.getElementById(id);
      if (!el || !el.getClientRects().length) continue;
      const r = el.getBoundingClientRect();
      if (r.right > width + 0.5) found.push(`#${id} ends at ${r.right}`);
    }
    for (const el of [document.documentElement, document.body]) {
      if (el.scrollWidth > el.clientWidth) found.push(`${el.id || el.tagName} scrolls sideways: ${el.scrollWidth} > ${el.clientWidth}`);
    }
    return found;
  });
}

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

  test(`at ${size.name} a long name is cut with an ellipsis, and nothing reaches past the window`, async () => {
    for (const name of [
      'Rapport annuel de la residence 2024.pdf', // 39 characters
      'Compte rendu de la reunion du conseil de la vie sociale de la residence des Tilleuls, seance du jeudi douze decembre 2024 (1).pdf',
    ]) {
      const page = await openPage(browser, { viewport: size.viewport, zoom: size.zoom });
      await call(page, 'reader.start', name);
      await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'Un', texte: 'Bienvenue.' }] });
      await page.waitForFunction(() => document.body.classList.contains('has-doc'));
      assert.deepEqual(await sidewaysOverflow(page), [], name);
      const cut = await page.$eval('#name', el => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === 'ellipsis');
      if (name.length > 100 || size.zoom > 1) assert.ok(cut, 'the name is cut with an ellipsis');
      const shown = await page.$eval('#name', el => el.getBoundingClientRect().width);
      assert.ok(shown >= 150, `only ${shown} px of the name show`);
      const overlap = await page.evaluate(() => {
        const label = document.querySelector('.doclabel').getBoundingClientRect();
        const pill = document.getElementById('state').getBoundingClientRect();
        return label.right > pill.left + 0.5 || label.height > 40;
      });
      assert.equal(overlap, false, 'the label stays on one line beside the pill');
      await screenshot(page, `layout-long-name-${size.name}-${name.length}.png`);
      await page.context().close();
    }
  });

  test(`at ${size.name} the footer keeps its layout whatever the pause key says`, async () => {
    const page = await openPage(browser, { viewport: size.viewport, zoom: size.zoom });
    await documentOnScreen(page, 'notes.txt');
    const keys = () => page.$$eval('#keys kbd, #keys .lbl', els => els.map(el => {
      const r = el.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top), Math.round(r.width)];
    }));
    await page.evaluate(() => play(0, 1));
    await page.waitForFunction(() => document.body.classList.contains('speaking'));
    const playingKeys = await keys();
    await page.evaluate(() => pause());
    assert.equal(await page.evaluate(() => document.body.classList.contains('speaking')), false);
    assert.deepEqual(await keys(), playingKeys);
    if (size.zoom === 1) {
      const rows = new Set(await page.$$eval('#keys kbd', keys => keys.map(k => Math.round(k.getBoundingClientRect().top))));
      assert.equal(rows.size, 2, 'the footer keeps to its two rows');
    }
    await page.context().close();
  });
}

test('in a short window the centre screens show their message without scrolling, and a screen that scrolls takes the focus', async () => {
  const size = SIZES[1];
  for (const theme of ['braise', 'foret']) {
    const page = await openPage(browser, { viewport: size.viewport, zoom: size.zoom, theme });
    const screens = [
      ['empty', async () => {}],
      ['loading', async () => { await page.evaluate(() => { window.host.mode = 'hold'; }); await call(page, 'reader.start', 'notes.txt'); }],
      ['error', async () => { await call(page, 'reader.event', { type: 'error', text: "La clé API Mistral est introuvable : appuyez sur la touche P pour l'entrer dans les paramètres." }); }],
    ];
    for (const [id, reach] of screens) {
      await reach();
      await page.waitForFunction(screen => !document.getElementById(screen).hidden, id);
      await page.evaluate(() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))));
      const seen = await page.$eval(`#${id}`, screen => {
        const box = screen.getBoundingClientRect();
        const heading = screen.querySelector('h2').getBoundingClientRect();
        const line = parseFloat(getComputedStyle(screen.querySelector('h2')).lineHeight);
        // A long message may go on below, but it starts in view, whole lines of it.
        return { top: heading.top >= box.top, bottom: Math.min(heading.bottom, heading.top + 2 * line) <= box.bottom,
          scrolls: screen.scrollHeight > screen.clientHeight, focusable: screen.tabIndex >= 0 };
      });
      assert.ok(seen.top && seen.bottom, `${id} (${theme}): the heading is in view`);
      if (seen.scrolls) assert.ok(seen.focusable, `${id} (${theme}) scrolls and takes the focus`);
      const violations = (await runAxe(page)).filter(v => v.startsWith('scrollable-region-focusable'));
      assert.deepEqual(violations, [], `${id} (${theme})`);
      await screenshot(page, `layout-short-${id}-${theme}.png`);
    }
    await page.context().close();
  }
});
