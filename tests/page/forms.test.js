'use strict';
// The page is served for any path of its scheme: a form that submitted would reload it and lose the
// document being read. Whatever form there is, Enter and its submit button leave the page in place.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage, call } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

test('no form ever navigates the page, by Enter or by its button', async () => {
  const page = await openPage(browser);
  let navigations = 0;
  page.on('framenavigated', frame => { if (frame === page.mainFrame()) navigations++; });
  await page.evaluate(() => { window.host.mode = 'hold'; window.stillHere = true; });
  await call(page, 'reader.start', 'rapport.pdf');
  const forms = await page.$$eval('form', all => all.map(f => f.id));
  assert.ok(forms.length >= 3, `forms found: ${forms}`);
  for (const id of forms) {
    for (const how of ['Enter', 'button']) {
      // The form's sheet is shown as it would be, without going through its screen's logic.
      await page.evaluate(form => {
        window.unhidden = [];
        for (let el = document.getElementById(form); el; el = el.parentElement) {
          if (el.hidden) window.unhidden.push(el);
          el.hidden = false;
        }
      }, id);
      const field = page.locator(`#${id} input:not([type="hidden"])`).first();
      await field.fill('sk-essai-1234');
      if (how === 'Enter') await field.press('Enter');
      else await page.locator(`#${id} [type="submit"]`).click();
      await page.waitForTimeout(100);
      assert.equal(navigations, 0, `${id} by ${how}`);
      assert.equal(await page.evaluate(() => window.stillHere === true && doc.name), 'rapport.pdf', `${id} by ${how}`);
      await page.evaluate(() => { for (const el of window.unhidden) el.hidden = true; });
    }
  }
  // Even a script's direct submit goes through the same guard.
  await page.evaluate(() => document.getElementById('keyForm').submit());
  await page.waitForTimeout(100);
  assert.equal(navigations, 0, 'form.submit()');
  assert.deepEqual(page.errors, []);
});
