// Lets an end-to-end road act on the page as a person would: the bridge hands it every POST to
// /_bridge on its loopback port. The body is one JSON step:
//   {"click": selector}              a mouse click
//   {"press": key}                   a key pressed on the focused element
//   {"type": text}                   the text typed on the keyboard
//   {"type": [selector, text]}       fills a field and presses Enter
//   {"eval": expression}             the expression's value, as JSON
//   {"shot": name}                   a screenshot in the artifacts
//   {"drop": path}                   drops that file on the page, as from a file manager
// or a JSON list of such steps, taken in order. The answer is {"ok": value} (the last step's), or
// {"error": text} with status 500; the journal keeps each step with its answer.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

async function step(page, body, screenshot) {
  if (Array.isArray(body)) {
    let value = null;
    for (const each of body) value = await step(page, each, screenshot);
    return value;
  }
  if (body.click) { await page.click(body.click); return true; }
  if (body.press) { await page.keyboard.press(body.press); return true; }
  if (typeof body.type === 'string') { await page.keyboard.type(body.type); return true; }
  if (body.type) {
    const [selector, text] = body.type;
    await page.fill(selector, text);
    await page.press(selector, 'Enter');
    return true;
  }
  if (body.eval) return page.evaluate(body.eval);
  if (body.shot) { await screenshot(body.shot); return true; }
  if (body.drop) {
    await page.evaluate(([name, base64]) => {
      const file = new File([Uint8Array.from(atob(base64), c => c.charCodeAt(0))], name);
      const data = new DataTransfer();
      data.items.add(file);
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, [path.basename(body.drop), fs.readFileSync(body.drop).toString('base64')]);
    return true;
  }
  throw new Error('unknown step');
}

function handle(request, response, { page, screenshot, later, note }) {
  let text = '';
  request.setEncoding('utf8');
  request.on('data', chunk => { text += chunk; });
  request.on('end', () => {
    const reply = value => {
      note({ kind: 'step', text, ...value });
      response.writeHead(value.error === undefined ? 200 : 500, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value ?? null));
    };
    // In the bridge's own order, after the scripts the program sent before.
    later(async () => {
      try {
        if (!page()) throw new Error('no page');
        reply({ ok: await step(page(), JSON.parse(text), screenshot) });
      } catch (e) {
        reply({ error: String(e && e.message || e) });
      }
    });
  });
}

module.exports = { handle };
