'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, runAxe, screenshot } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const THEMES = ['braise', 'foret'];

// A document on the screen with its second piece being read; the host keeps the speech request
// open, so the page stays in its playing look.
async function readingScreen(page) {
  await page.evaluate(() => { window.host.mode = 'hold'; });
  await call(page, 'reader.start', 'Rapport annuel 2026.pdf');
  await call(page, 'reader.event', { type: 'sections', items: [
    { titre: 'Le bilan de l\'année', texte: 'Cette année, l\'association a accueilli trois cents personnes. Les ateliers de lecture ont eu lieu chaque semaine.\n\nLe budget est resté stable. Les dons ont couvert les nouveaux livres en gros caractères.\n\nL\'an prochain, nous ouvrirons un second local.' },
    { titre: 'Les projets', texte: 'Un club de lecture à voix haute.' },
    { titre: 'Remerciements', texte: 'Merci à tous.' },
  ] });
  await page.evaluate(() => play(0, 2));
  await page.waitForFunction(() => document.querySelector('#text .piece.now'));
}

// WCAG contrast ratio of two CSS colours computed by the page.
async function contrast(page, fg, bg) {
  return page.evaluate(([a, b]) => {
    const lum = c => {
      const probe = document.createElement('i');
      probe.style.color = c;
      document.body.append(probe);
      const [r, g, bl] = getComputedStyle(probe).color.match(/\d+/g).map(Number).map(v => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      probe.remove();
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  }, [fg, bg]);
}

const cssVar = (page, name) => page.evaluate(n => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

const GROUND = { braise: 'rgb(28, 20, 18)', foret: 'rgb(15, 26, 20)' };
const PLAY_FACE = { braise: ['rgb(21, 128, 61)', 'rgb(255, 255, 255)'], foret: ['rgb(245, 158, 11)', 'rgb(31, 19, 0)'] };

test('both themes: the ground is the panel colour, the text reads, the keys keep their colours', async () => {
  for (const theme of THEMES) {
    const page = await openPage(browser, { theme, reducedMotion: 'reduce' });
    assert.equal(await page.getAttribute('html', 'data-theme'), theme);
    assert.equal(await page.$eval('body', el => getComputedStyle(el).backgroundColor), GROUND[theme]);
    const bg = await cssVar(page, '--bg');
    assert.ok(await contrast(page, await cssVar(page, '--text'), bg) > 16, `${theme} text`);
    assert.ok(await contrast(page, await cssVar(page, '--dim'), bg) > 11, `${theme} secondary text`);
    assert.ok(await contrast(page, await cssVar(page, '--on-hi'), await cssVar(page, '--hi')) > 11, `${theme} word heard`);

    const play = await page.$eval('.c-play kbd', el => [getComputedStyle(el).backgroundImage, getComputedStyle(el).color]);
    assert.ok(play[0].includes(PLAY_FACE[theme][0]), `${theme} play key ${play[0]}`);
    assert.equal(play[1], PLAY_FACE[theme][1]);
    for (const group of ['c-section', 'c-play', 'c-speed', 'c-seek', 'c-export', 'c-support', 'c-close']) {
      const [faceA, faceB, text] = await page.$eval(`.${group}`, el => ['--face-a', '--face-b', '--on-face'].map(n => getComputedStyle(el).getPropertyValue(n).trim()));
      for (const face of [faceA, faceB]) assert.ok(await contrast(page, text, face) >= 4.5, `${theme} ${group} ${face}`);
    }
    await page.close();
  }
  const braise = await openPage(browser, { theme: 'braise' });
  const foret = await openPage(browser, { theme: 'foret' });
  const NAMES = ['--bg', '--glass', '--surface', '--surface-2', '--border', '--text', '--dim', '--past', '--accent', '--bar-lo',
    '--deep', '--hi', '--on-hi', '--btn', '--orb-hi', '--av-mid', '--toc-now', '--amb-1', '--amb-2', '--amb-3', '--sheet',
    '--scrim', '--field', '--field-text', '--placeholder', '--toast-bg', '--tint-rgb', '--key-edge'];
  for (const name of NAMES) assert.notEqual(await cssVar(braise, name), await cssVar(foret, name), `${name} changes with the theme`);
  assert.equal(await cssVar(braise, '--ease'), await cssVar(foret, '--ease'));
});

test('an unknown theme from the program shows braise', async () => {
  const page = await openPage(browser, { theme: 'Foret', reducedMotion: 'reduce' });
  assert.equal(await page.getAttribute('html', 'data-theme'), 'braise');
  assert.equal(await page.$eval('body', el => getComputedStyle(el).backgroundColor), GROUND.braise);
  assert.equal(await page.isChecked('#themes input[value="braise"]'), true);
});

test('the footer shows its short labels when narrower than 1,600 px', async () => {
  for (const [width, shown] of [[2300, ['Changer de chapitre', 'Maintenir : reculer / avancer', 'Signaler un problème']], [1440, ['Chapitre', 'Reculer / avancer', 'Problème']]]) {
    const page = await openPage(browser, { viewport: { width, height: 900 } });
    const labels = await page.$$eval('#keys .lbl', els => els.map(el => el.innerText.trim()));
    for (const label of shown) assert.ok(labels.includes(label), `${width}: ${labels.join(' | ')}`);
    await page.close();
  }
});

test('with reduced motion a new section shows without its slide and the toast without its fade', async () => {
  for (const [motion, animation, fade] of [['reduce', 'none', '0s'], ['no-preference', 'enter-next', '0.25s']]) {
    const page = await openPage(browser, { reducedMotion: motion });
    await readingScreen(page);
    assert.equal(await page.$eval('#readingBody', el => getComputedStyle(el).animationName), animation, motion);
    await page.evaluate(() => toast('Bonjour'));
    assert.equal(await page.$eval('#toast', el => getComputedStyle(el).transitionDuration.split(',')[0].trim()), fade, motion);
    await page.close();
  }
});

test('no accessibility violation on the loading, reading and error screens, in both themes', async () => {
  for (const theme of THEMES) {
    const page = await openPage(browser, { theme, reducedMotion: 'reduce' });
    await page.evaluate(() => { window.host.mode = 'hold'; });
    await call(page, 'reader.start', 'rapport.pdf');
    await call(page, 'reader.event', { type: 'status', text: 'Je lis le document…' });
    assert.deepEqual(await runAxe(page), [], `${theme} loading`);
    await page.close();

    const reading = await openPage(browser, { theme, reducedMotion: 'reduce' });
    await readingScreen(reading);
    assert.deepEqual(await runAxe(reading), [], `${theme} reading`);
    await screenshot(reading, `reading-${theme}.png`);
    await reading.close();

    const error = await openPage(browser, { theme, reducedMotion: 'reduce' });
    await call(error, 'reader.start', 'rapport.pdf');
    await call(error, 'reader.event', { type: 'error', text: "La clé API Mistral est introuvable : appuyez sur la touche P pour l'entrer dans les paramètres." });
    assert.deepEqual(await runAxe(error), [], `${theme} error`);
    await screenshot(error, `error-${theme}.png`);
    await error.close();
  }
});

test('the mini player fits its 500 × 132 window in both themes', async () => {
  for (const theme of THEMES) {
    const page = await openPage(browser, { theme, reducedMotion: 'reduce', viewport: { width: 500, height: 132 } });
    await page.evaluate(() => { window.host.mode = 'hold'; });
    await call(page, 'reader.start', "Rapport annuel 2026 de l'association des lecteurs.pdf");
    await call(page, 'reader.event', { type: 'sections', items: [{ titre: "Le bilan de l'année écoulée et les projets à venir", texte: 'Texte.' }] });
    await call(page, 'lirelle.mini', true);
    const box = await page.$eval('#mini', el => [el.scrollWidth <= el.clientWidth, el.scrollHeight <= el.clientHeight]);
    assert.deepEqual(box, [true, true], theme);
    const buttons = await page.$$eval('#mini button', els => els.map(el => { const r = el.getBoundingClientRect(); return r.right <= innerWidth && r.bottom <= innerHeight; }));
    assert.deepEqual(buttons, [true, true, true]);
    await screenshot(page, `mini-${theme}.png`);
    await page.close();
  }
});
