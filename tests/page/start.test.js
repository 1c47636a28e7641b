'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call, posted, waitFor } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

test('the start posts settings-get then reader-ready, and nothing else', async () => {
  const page = await openPage(browser);
  assert.deepEqual(await posted(page), ['settings-get', 'reader-ready']);
  assert.equal(await page.title(), 'Lecteur');
  assert.equal(await page.getAttribute('html', 'lang'), 'fr');
  assert.equal(await page.textContent('#name'), 'Aucun document');
  assert.equal(await page.isVisible('#empty'), true);
  for (const id of ['#loading', '#error', '#reading', '#settings', '#chatPanel', '#onboard']) {
    assert.equal(await page.isVisible(id), false, id);
  }
  assert.deepEqual(page.errors, []);
});

test('errors the script does not catch are logged through the program', async () => {
  const page = await openPage(browser);
  await page.evaluate(() => {
    setTimeout(() => { throw new Error('boum'); });
    Promise.reject(new Error('refusée'));
  });
  await waitFor(page, () => window.host.posted.filter(m => m.startsWith('log:Erreur JavaScript')).length === 2);
  const logs = (await posted(page)).filter(m => m.startsWith('log:Erreur JavaScript'));
  assert.ok(logs.some(m => /^log:Erreur JavaScript : Uncaught Error: boum \(ligne \d+\)$/.test(m)), logs.join('\n'));
  assert.ok(logs.includes('log:Erreur JavaScript (promesse) : Error: refusée'), logs.join('\n'));
});

test('calls before reader.start are ignored, and outside texts show as text', async () => {
  const page = await openPage(browser);
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: 'x', texte: 'y' }] });
  assert.equal(await page.isVisible('#empty'), true);

  await page.evaluate(() => { window.host.mode = 'hold'; });
  const markup = '<img src=x onerror="window.injected=1"><b>gras</b>';
  await call(page, 'reader.start', `Rapport ${markup}.pdf`);
  await call(page, 'reader.event', { type: 'sections', items: [{ titre: `Titre ${markup}`, texte: `Texte ${markup}.` }] });
  await call(page, 'reader.event', { type: 'error', text: `Erreur ${markup}\ndétail ${markup}` });
  assert.equal(await page.textContent('#name'), `Rapport ${markup}.pdf`);
  assert.equal(await page.textContent('#toc li .t'), `Titre ${markup}`);
  assert.equal(await page.textContent('#title'), `Titre ${markup}`);
  assert.equal(await page.textContent('#text'), `Texte ${markup}. `);
  assert.equal(await page.textContent('#toast'), `Erreur ${markup}`);
  assert.equal(await page.locator('img, b:text("gras")').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
});

test('a file dropped on the page goes to the program with its file objects', async () => {
  const page = await openPage(browser);
  const prevented = await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(['%PDF'], 'rapport.pdf', { type: 'application/pdf' }));
    const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
    const drop = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
    document.body.dispatchEvent(over);
    document.body.dispatchEvent(drop);
    return [over.defaultPrevented, drop.defaultPrevented];
  });
  assert.deepEqual(prevented, [true, true]);
  assert.deepEqual(await page.evaluate(() => window.host.dropped), [{ message: 'drop', names: ['rapport.pdf'] }]);
});
