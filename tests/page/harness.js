// Shared by the page tests: the page assembled exactly as the program serves it, Debian's
// Chromium with the program's flags, a stand-in for the web view's message channel that records
// what the page posts, and a fake host that answers speech requests with real MP3 clips.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '../..');
const ORIGIN = 'https://reader.test/';
const ARTIFACTS = path.join(__dirname, 'artifacts');

let assembled = null;
function assembledPage() {
  if (assembled) return assembled;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lirelle-page-'));
  const output = path.join(dir, 'index.html');
  execFileSync('cmake', [`-DPAGE_DIR=${path.join(ROOT, 'page')}`, `-DOUTPUT=${output}`, '-P', path.join(ROOT, 'cmake/assemble_page.cmake')]);
  assembled = fs.readFileSync(output);
  fs.rmSync(dir, { recursive: true, force: true });
  return assembled;
}

function clipUrl(name) {
  return 'data:audio/mpeg;base64,' + fs.readFileSync(path.join(__dirname, 'fixtures', `${name}.mp3`)).toString('base64');
}
const CLIPS = ['un', 'deux', 'trois'].map(clipUrl);

async function launch(extra = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extra],
  });
}

// Unless a test asks for the browser's own capture, the microphone is granted at once and hears
// silence, as a quiet room would give.
function silentMicrophone() {
  if (!navigator.mediaDevices) return;
  navigator.mediaDevices.getUserMedia = async () => {
    const ctx = new AudioContext();
    return ctx.createMediaStreamDestination().stream;
  };
}

// Runs in the page before its script. The host answers like the program: later, by running a
// reader.* call. Tests steer it through window.host.
function installHost(clips) {
  const host = window.host = {
    posted: [],
    dropped: [],
    clips,
    mode: 'audio',          // 'audio': answer with a clip; 'hold': keep the request for the test
    failing: [],            // texts containing one of these get reader.audioError
    errorText: "Mistral n'a pas répondu.\nconnection reset",
    held: [],
    speech: [],             // every speech request as {id, text}
    answer(id, text) {
      if (host.failing.some(part => text.includes(part))) reader.audioError(id, host.errorText);
      else reader.audio(id, host.clips[(id - 1) % host.clips.length]);
    },
  };
  window.ipc = {
    postMessage(message) {
      const msg = String(message);
      host.posted.push(msg);
      const m = /^tts:(\d+):([\s\S]*)$/.exec(msg);
      if (!m) return;
      const id = Number(m[1]);
      const text = m[2];
      host.speech.push({ id, text });
      if (host.mode === 'hold') host.held.push({ id, text });
      else setTimeout(() => host.answer(id, text), 0);
    },
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessageWithAdditionalObjects(message, objects) {
      host.dropped.push({ message, names: Array.from(objects, f => f.name) });
    },
  };
}

// A new page in its own context, served from a secure origin, loaded, with its start done.
// `init` runs in the page before its script too (spies on the page's platform).
async function openPage(browser, { theme, reducedMotion = 'no-preference', viewport = { width: 1440, height: 900 }, clock = false, init, capture = false } = {}) {
  const context = await browser.newContext({ viewport, reducedMotion });
  context.setDefaultTimeout(10000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e));
  // Like the program's protocol: the four set-up clips by name, the page for every other path.
  await page.route(`${ORIGIN}**`, route => {
    const clip = /^\/onboarding\/(bienvenue|cle|cle-vide|cle-refusee)\.mp3$/.exec(new URL(route.request().url()).pathname);
    if (clip) return route.fulfill({ status: 200, contentType: 'audio/mpeg', body: fs.readFileSync(path.join(ROOT, 'page/onboarding', `${clip[1]}.mp3`)) });
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: assembledPage() });
  });
  // A faked clock stands still: only the test moves it.
  if (clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.addInitScript(installHost, CLIPS);
  if (!capture) await page.addInitScript(silentMicrophone);
  if (init) await page.addInitScript(init);
  await page.goto(ORIGIN);
  await page.waitForFunction(() => window.host.posted.includes('reader-ready'));
  if (theme) await call(page, 'reader.settings', { theme, rate: 2, avatar: 100, avatarRange: [60, 200], voices: [], voice: null, keyEnd: 'abcd' }, null);
  page.errors = errors;
  return page;
}

// Runs one call the way the program prints it: JSON arguments, request numbers in decimal.
async function call(page, name, ...args) {
  const printed = args.map(a => (typeof a === 'number' ? String(a) : JSON.stringify(a)));
  // Like the web view's script execution, nothing waits for what the call returns.
  await page.evaluate(`void ${name}(${printed.join(',')})`);
}

async function posted(page) {
  return page.evaluate(() => window.host.posted.slice());
}

async function waitFor(page, fn, arg) {
  return page.waitForFunction(fn, arg, { timeout: 20000 });
}

async function runAxe(page) {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const result = await page.evaluate(() => window.axe.run(document));
  return result.violations.map(v => `${v.id}: ${v.help} (${v.nodes.map(n => n.target.join(' ')).join(', ')})`);
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name);
  await page.screenshot({ path: file });
  return file;
}

module.exports = { launch, openPage, call, posted, waitFor, runAxe, screenshot, CLIPS };
