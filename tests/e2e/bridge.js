// The Linux side of the stand-in web runtime's bridge mode. The program's view (the stand-in
// WebView2Loader.dll under Wine) connects to the control port; this process shows the reader page
// in Debian's Chromium, serves the reader scheme over loopback HTTP by asking the program, runs the
// program's scripts in the page, relays the page's messages back, and answers captures with
// screenshots. It writes what it sees to a journal (JSON lines) for the end-to-end test, and keeps
// every clip the page plays, so that what was heard can be listened to again.
// A road acts on the page through POST /_bridge on the loopback HTTP port (bridge_control.js).
// Usage: node bridge.js --port P --ready FILE --journal FILE --artifacts DIR [--drops DIR] [--headless]
//   [--microphone WAV] (Chromium's fake microphone reads WAV anew at each capture and plays it once)
//   [--no-roads] (the mini-player's and the export's roads stay out of a session of another road)
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '../page/node_modules/playwright-core'));
const { exportRoad } = require('./export_road');
const { miniRoad } = require('./mini_road.js');
const bridgeControl = require('./bridge_control');
const readingKeys = require('./reading_keys');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : fallback;
}
const CONTROL_PORT = Number(option('port', '0'));
const READY = option('ready');
const JOURNAL = option('journal');
const ARTIFACTS = option('artifacts');
const HEADLESS = process.argv.includes('--headless') || !process.env.DISPLAY;
const DROPS = option('drops', path.join(ARTIFACTS || '.', 'dropped'));
const LIFETIME_MS = Number(option('lifetime', '900')) * 1000;
const MICROPHONE = option('microphone');
const MICROPHONE_ARGS = MICROPHONE ? ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
  `--use-file-for-fake-audio-capture=${MICROPHONE}%noloop`] : [];

fs.mkdirSync(ARTIFACTS, { recursive: true });
fs.mkdirSync(DROPS, { recursive: true });
const note = entry => fs.appendFileSync(JOURNAL, JSON.stringify({ at: Date.now(), ...entry }) + '\n');
const hash = text => crypto.createHash('sha1').update(text).digest('hex');

function escape(field) {
  return String(field).replace(/[\\\t\n\r]/g, c => ({ '\\': '\\\\', '\t': '\\t', '\n': '\\n', '\r': '\\r' })[c]);
}
function split(line) {
  const fields = [''];
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '\t') fields.push('');
    else if (c === '\\' && i + 1 < line.length) {
      const n = line[++i];
      fields[fields.length - 1] += n === 't' ? '\t' : n === 'n' ? '\n' : n === 'r' ? '\r' : n;
    } else fields[fields.length - 1] += c;
  }
  return fields;
}

// Runs in the page before the program's own scripts: the web view's message channel, and a record
// of every clip that starts and ends playing.
function pageSide() {
  const send = window.__lirelleBridge;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) { send('message', String(message)); },
    // A browser's File carries no path here: its bytes go to the bridge, which hands the program
    // the path of a copy, as WebView2 hands it the path of the file itself.
    postMessageWithAdditionalObjects(message, files) {
      const list = Array.from(files || []);
      Promise.all(list.map(async f => {
        const bytes = new Uint8Array(await f.arrayBuffer());
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return { name: f.name, base64: btoa(binary) };
      })).then(copies => send('drop', String(message), copies));
    },
  };
  const play = HTMLMediaElement.prototype.play;
  const watched = new WeakSet();
  HTMLMediaElement.prototype.play = function () {
    if (!watched.has(this)) {
      watched.add(this);
      this.addEventListener('playing', () => send('playing', this.currentSrc || this.src));
      this.addEventListener('ended', () => send('ended', this.currentSrc || this.src));
    }
    return play.call(this);
  };
}

let link = null;        // the program's view
let page = null;
let httpPort = 0;
let nextRequest = 1;
const waiting = new Map();  // request id -> resolve
const audioIds = new Map(); // hash of a speech data URL -> request number
let chain = Promise.resolve();
// Screenshots for the journal go on a chain of their own: the program's scripts never wait for them.
let shooting = Promise.resolve();
const shotsQueued = new Set();
let captures = 0;
let heard = 0;
let shots = 0;
let keysDriven = false;
const later = work => { chain = chain.then(work).catch(e => note({ kind: 'bridge-error', text: String(e && e.stack || e) })); };
const tell = fields => { if (link) link.write(fields.map(escape).join('\t') + '\n'); };
const ROADS = !process.argv.includes('--no-roads');
const idle = { onPage() {}, onScript() {}, fromPage() {}, fromProgram() {} };
const road = ROADS ? miniRoad({ note, later, screenshot: name => screenshot(name), page: () => page, artifacts: ARTIFACTS }) : idle;

async function pageState() {
  return page.evaluate(() => ({
    toc: Array.from(document.querySelectorAll('#toc li'), li => li.textContent.trim()),
    sections: doc ? doc.sections.map(s => ({ titre: s.titre, pieces: s.pieces.map(p => p.text) })) : [],
    done: !!(doc && doc.done),
  }));
}

async function screenshot(name) {
  const file = path.join(ARTIFACTS, `${String(++shots).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file });
  note({ kind: 'screenshot', file });
}

const exporting = ROADS ? exportRoad({ page: () => page, note, screenshot }) : idle;
// The page's state and a screenshot, taken beside the scripts; one of a kind waits at a time, so a
// long document's many "sections" events do not pile up screenshots.
function shoot(name) {
  if (shotsQueued.has(name)) return;
  shotsQueued.add(name);
  shooting = shooting.then(async () => {
    shotsQueued.delete(name);
    note({ kind: 'state', ...(await pageState()) });
    await screenshot(name);
  }).catch(e => note({ kind: 'bridge-error', text: String(e && e.stack || e) }));
}

function fromPage(kind, text, names) {
  if (kind === 'message') {
    note({ kind: 'message', text });
    tell(['message', text]);
    exporting.fromPage(text);
    // Beside the chain of the program's scripts, which must go on while the keys are used.
    if (ROADS && text.startsWith(readingKeys.START) && !keysDriven) {
      keysDriven = true;
      readingKeys.drive(page, note, screenshot).catch(e => note({ kind: 'bridge-error', text: String(e && e.stack || e) }));
    }
    if (text === 'log:Fin du document.') later(async () => shoot('end'));
  } else if (kind === 'drop') {
    const folder = fs.mkdtempSync(path.join(DROPS, 'drop-'));
    const paths = names.map(({ name, base64 }) => {
      const file = path.join(folder, path.basename(name) || 'sans-nom');
      fs.writeFileSync(file, Buffer.from(base64, 'base64'));
      return 'Z:' + file.replaceAll('/', '\\');
    });
    note({ kind: 'page-drop', text, files: paths });
    // One web message, as WebView2 raises it: its text and its files together.
    tell(paths.length ? ['drop', ...paths] : ['message', text]);
  } else if (kind === 'playing' || kind === 'ended') {
    const id = text.startsWith('data:') ? audioIds.get(hash(text)) : undefined;
    note({ kind, id: id ?? null, src: text.startsWith('data:') ? 'data' : text });
    road.onPage(kind, text);
    if (kind === 'playing' && text.startsWith('data:audio/mpeg;base64,')) {
      const file = path.join(ARTIFACTS, 'heard', `${String(++heard).padStart(3, '0')}.mp3`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, Buffer.from(text.slice(text.indexOf(',') + 1), 'base64'));
    }
  }
}

async function start() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: HEADLESS,
    // A French browser that offers no translation of the French page (its bar covered the header).
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--lang=fr-FR', '--disable-features=Translate', ...MICROPHONE_ARGS],
  });
  let context = null;
  let devtools = null;
  // A capture must come back within the program's 0.4 s wait: Chromium's own fast PNG encoding
  // takes about half the time of playwright's screenshot.
  async function quickScreenshot() {
    devtools = devtools || await context.newCDPSession(page);
    const shot = await devtools.send('Page.captureScreenshot', { format: 'png', optimizeForSpeed: true });
    return Buffer.from(shot.data, 'base64');
  }
  // Each view that connects gets a browser context of its own, as each WebView2 view has its page.
  async function openView() {
    if (context) await context.close().catch(() => {});
    devtools = null;
    context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'fr-FR' });
    await context.exposeBinding('__lirelleBridge', (_source, kind, text, names) => fromPage(kind, text, names));
    await context.addInitScript(pageSide);
    page = await context.newPage();
    page.on('console', m => { if (m.type() === 'error') note({ kind: 'console-error', text: m.text() }); });
    page.on('pageerror', e => note({ kind: 'page-error', text: String(e) }));
  }

  function fromProgram(fields) {
    const [kind, ...rest] = fields;
    if (kind === 'init') {
      note({ kind: 'init', text: rest[0] });
      later(() => context.addInitScript({ content: rest[0] }));
    } else if (kind === 'navigate') {
      const target = new URL(rest[0]);
      note({ kind: 'navigate', text: rest[0] });
      later(() => page.goto(`http://localhost:${httpPort}${target.pathname}${target.search}`));
    } else if (kind === 'script') {
      const script = rest[0];
      exporting.fromProgram(script);
      const audio = /^reader\.audio\((\d+),\s*"(data:[^"]*)"\)/.exec(script);
      if (audio) {
        audioIds.set(hash(audio[2]), Number(audio[1]));
        note({ kind: 'audio', id: Number(audio[1]), bytes: audio[2].length });
      } else {
        note({ kind: 'script', text: script.slice(0, 4000) });
        road.onScript(script);
      }
      later(async () => {
        await page.evaluate(script).catch(e => note({ kind: 'script-error', text: String(e).slice(0, 400) }));
        if (/^reader\.event\(/.test(script) && script.includes('"sections"')) shoot('sections');
      });
    } else if (kind === 'capture') {
      const asked = Date.now();
      const capture = async () => {
        const png = await quickScreenshot().catch(() => null);
        if (!png) return tell(['capture-failed']);
        fs.writeFileSync(path.join(ARTIFACTS, `capture-${++captures}.png`), png);
        tell(['capture-done', png.toString('base64')]);
        note({ kind: 'capture', ms: Date.now() - asked, bytes: png.length });
      };
      // Like WebView2's, a capture does not wait for the scripts in hand; only for the page itself.
      if (page) capture().catch(e => note({ kind: 'bridge-error', text: String(e && e.stack || e) }));
      else later(capture);
    } else if (kind === 'bounds') {
      const [width, height] = rest.map(Number);
      note({ kind: 'bounds', width, height });
      if (width > 0 && height > 0) later(() => page.setViewportSize({ width, height }));
    } else if (kind === 'response') {
      const done = waiting.get(rest[0]);
      waiting.delete(rest[0]);
      if (done) done(rest);
    }
  }

  const control = net.createServer(socket => {
    if (link) { socket.destroy(); return; }
    link = socket;
    note({ kind: 'connected' });
    later(openView);
    let pending = '';
    socket.setEncoding('utf8');
    socket.on('data', data => {
      pending += data;
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        fromProgram(split(pending.slice(0, end)));
        pending = pending.slice(end + 1);
      }
    });
    socket.on('close', () => { note({ kind: 'disconnected' }); link = null; });
  });

  // The reader scheme over loopback HTTP: each request is the program's to answer.
  const server = http.createServer((request, response) => {
    if (request.method === 'POST' && request.url === '/_bridge') return bridgeControl.handle(request, response, { page: () => page, screenshot, later, note });
    const id = String(nextRequest++);
    const uri = `reader://localhost${request.url}`;
    note({ kind: 'request', text: uri });
    waiting.set(id, ([, status, headers, body]) => {
      const out = {};
      for (const line of headers.split(/\r?\n/)) {
        const colon = line.indexOf(':');
        if (colon > 0) out[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
      }
      response.writeHead(Number(status) || 500, out);
      response.end(Buffer.from(body, 'base64'));
    });
    if (link) tell(['request', id, uri]);
    else { waiting.delete(id); response.writeHead(503); response.end(); }
  });

  await new Promise(resolve => control.listen(CONTROL_PORT, '127.0.0.1', resolve));
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  httpPort = server.address().port;
  const stop = async () => {
    try { await chain; await shooting; if (page) await screenshot('last'); } catch { /* the browser may be gone */ }
    await browser.close().catch(() => {});
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  setTimeout(stop, LIFETIME_MS).unref();
  fs.writeFileSync(READY, `${control.address().port} ${httpPort}\n`);
}

start().catch(e => { console.error(e); process.exit(1); });
