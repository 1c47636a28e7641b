'use strict';
// Every sheet fits its window or scrolls vertically: each of its controls can be brought into
// view inside the panel, at a large window and at 200 % zoom (half the CSS pixels).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, screenshot } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const SETTINGS = {
  theme: 'braise', rate: 2, avatar: 200, avatarRange: [60, 200], keyEnd: 'abcd', voice: 'v1',
  voices: [{ id: 'v1', name: 'Marie' }, { id: 'v2', name: 'Paul' }, { id: 'v3', name: 'Léa' }, { id: 'v4', name: 'Hugo' }],
};
const TEXTS = { bienvenue: 'Bienvenue.', cle: 'La clé.', 'cle-vide': 'Vide.', 'cle-refusee': 'Refusée.' };
const SIZES = [['1280x800', { width: 1280, height: 800 }], ['zoom200', { width: 640, height: 400 }]];

// The parts of the open sheet that cannot be reached: after scrolling each into view, what lies
// outside the panel's box or the window.
async function unreachable(page, id) {
  return page.evaluate(sheetId => {
    const panel = document.querySelector(`#${sheetId} .panel`);
    const out = [];
    const win = { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
    const p = panel.getBoundingClientRect();
    if (p.top < -1 || p.bottom > innerHeight + 1 || p.left < -1 || p.right > innerWidth + 1) {
      out.push(`the panel (${Math.round(p.left)},${Math.round(p.top)}..${Math.round(p.right)},${Math.round(p.bottom)} of ${innerWidth}×${innerHeight})`);
    }
    for (const el of panel.querySelectorAll('button, input, label, h2, h3, p, kbd')) {
      if (!el.getClientRects().length || el.closest('label') && el.tagName === 'INPUT') continue;
      // A part taller than the panel is reachable when both its ends can be scrolled into view.
      const tall = el.getBoundingClientRect().height > panel.getBoundingClientRect().height;
      const ends = tall ? [['start', 'top'], ['end', 'bottom']] : [['nearest', null]];
      for (const [block, edge] of ends) {
        el.scrollIntoView({ block, inline: 'nearest' });
        const r = el.getBoundingClientRect();
        const box = panel.getBoundingClientRect();
        const inside = [box, win].every(b => (edge === 'bottom' || r.top >= b.top - 1) && (edge === 'top' || r.bottom <= b.bottom + 1) &&
          r.left >= b.left - 1 && r.right <= b.right + 1);
        if (!inside) out.push(`${el.tagName.toLowerCase()}#${el.id || el.textContent.trim().slice(0, 20)}`);
      }
    }
    // Nothing scrolls sideways, neither the page nor the panel.
    for (const el of [document.scrollingElement, panel, ...panel.querySelectorAll('*')]) {
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible' || el === document.scrollingElement && el.scrollWidth > innerWidth + 1) {
        out.push(`sideways: ${el.id || el.className || el.tagName}`);
      }
    }
    return out;
  }, id);
}

test('the settings sheet and every set-up step fit or scroll, at 1280×800 and at 200 % zoom', async () => {
  const cut = {};
  for (const [name, viewport] of SIZES) {
    const page = await openPage(browser, { viewport, reducedMotion: 'reduce' });
    await call(page, 'reader.settings', SETTINGS, null);
    await page.evaluate(() => showSettings());
    await call(page, 'reader.settings', SETTINGS, null);
    cut[`settings at ${name}`] = await unreachable(page, 'settings');
    await page.evaluate(() => { $('settings').querySelector('.body').scrollTop = 1e6; });
    await screenshot(page, `sheet-settings-${name}.png`);
    await page.evaluate(() => hideSettings(true));

    await call(page, 'reader.onboarding', TEXTS);
    for (let k = 0; k < 7; k++) {
      await page.evaluate(step => showStep(step), k);
      cut[`set-up step ${k} at ${name}`] = await unreachable(page, 'onboard');
      if (k === 5) await screenshot(page, `sheet-onboard-${name}.png`);
    }
    await page.context().close();
  }
  for (const [where, parts] of Object.entries(cut)) if (!parts.length) delete cut[where];
  assert.deepEqual(cut, {});
});
