// The screens: the playing look, the pill, the section on the screen, the progress bar, the place
// line, the table of contents and the toasts. Outside texts always go in as text, never as markup.

const SCREENS = ['empty', 'loading', 'error', 'reading'];

function setPlaying(on) {
  document.body.classList.toggle('speaking', on);
  if (on) {
    interrupted = false;
    cancelTalk();
  }
  seekSync();
}

function stateText() {
  if (speech) return 'Je vous écoute';
  if (talk && talk.speaking) return 'Je vous réponds';
  if (talk) return 'Je cherche';
  if (rewinding) return '◀◀ Phrase précédente';
  if (fast && playing) return '▶▶ Rapide ×1,5';
  if (playing) return 'En lecture';
  if (waiting) return 'La suite arrive';
  if (atEnd) return 'Fin du document';
  if (!$('loading').hidden) return 'Préparation';  // sections came, the reading has not begun yet
  return 'En pause';
}

function stateSync() {
  document.body.classList.toggle('has-doc', hasSections());
  $('stateText').textContent = stateText();
}

function show(id) {
  for (const screen of SCREENS) $(screen).hidden = screen !== id;
}

// A centre screen that has to scroll (a short window, a high zoom) takes the focus, so that the
// keyboard can scroll it; one that fits stays out of the Tab order.
const CENTRE_SCREENS = ['empty', 'loading', 'error'];
function focusableIfScrolling() {
  for (const id of CENTRE_SCREENS) {
    const screen = $(id);
    if (screen.scrollHeight > screen.clientHeight) screen.tabIndex = 0;
    else screen.removeAttribute('tabindex');
  }
}
const screenWatch = new ResizeObserver(focusableIfScrolling);
for (const id of CENTRE_SCREENS) {
  screenWatch.observe($(id));
  for (const part of $(id).children) screenWatch.observe(part);
}

function setStatus(text) {
  $('statusText').textContent = text;
}

function showSection(dir) {
  shown = cur.s;
  const section = doc.sections[cur.s];
  show('reading');
  $('title').textContent = section.titre;
  const text = $('text');
  text.replaceChildren();
  let paragraph = null, number = null;
  section.pieces.forEach((piece, i) => {
    if (i === 0) return;
    if (!paragraph || piece.p !== number) {
      paragraph = document.createElement('p');
      number = piece.p;
      text.append(paragraph);
    }
    const span = document.createElement('span');
    span.className = 'piece';
    span.dataset.i = String(i);
    span.textContent = piece.text + ' ';
    paragraph.append(span);
  });
  $('reading').scrollTop = 0;
  const body = $('readingBody');
  body.classList.remove('enter-prev', 'enter-next');
  void body.offsetWidth;
  body.classList.add(dir < 0 ? 'enter-prev' : 'enter-next');
  renderToc();
}

function currentPieceElement() {
  if (shown !== cur.s || shown < 0) return null;
  return cur.i === 0 ? $('title') : $('text').querySelector(`.piece[data-i="${cur.i}"]`);
}

function highlight() {
  $('title').classList.toggle('now', cur.i === 0);
  for (const span of $('text').querySelectorAll('.piece')) {
    const i = Number(span.dataset.i);
    span.classList.toggle('now', i === cur.i);
    span.classList.toggle('past', i < cur.i);
  }
  const el = currentPieceElement();
  if (el) keepInView(el);
  updateWhere();
  barSync();
}

function setBar(percent) {
  const width = `${percent}%`;
  $('bar').firstElementChild.style.width = width;
  $('miniBar').firstElementChild.style.width = width;
}

// Every section has an equal share of the bar, filled piece by piece and within the piece by
// the audio.
function barSync() {
  if (!hasSections()) return;
  let f = 0;
  if (audioKey === `${cur.s}:${cur.i}` && audio.duration > 0 && Number.isFinite(audio.duration)) {
    f = Math.min(1, Math.max(0, audio.currentTime / audio.duration));
  }
  const count = doc.sections[cur.s].pieces.length;
  setBar(100 * (cur.s + (cur.i + f) / count) / doc.sections.length);
  markWord(f);
}
setInterval(() => { if (playing || rewinding) barSync(); }, 100);

function keepInView(el) {
  const view = $('reading');
  const box = view.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  if (r.top < box.top || r.bottom > box.bottom - 40) {
    view.scrollTo({ top: view.scrollTop + (r.top - box.top) - 0.3 * box.height, behavior: scrollBehavior() });
  }
}

function whereText() {
  if (!hasSections()) return '';
  return `Chapitre ${cur.s + 1}` + (doc.done ? ` sur ${doc.sections.length}` : '');
}

function updateWhere() {
  stateSync();
  if (hasSections()) $('where').textContent = whereText();
}

function renderToc() {
  const toc = $('toc');
  for (const row of toc.querySelectorAll('.skeleton')) row.remove();
  if (!doc) return;
  const drawn = toc.children.length;
  for (let k = drawn; k < doc.sections.length; k++) {
    const row = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.style.animationDelay = `${60 * (k - drawn)}ms`;
    const num = document.createElement('span');
    num.className = 'num';
    num.textContent = String(k + 1);
    const title = document.createElement('span');
    title.className = 't';
    title.textContent = doc.sections[k].titre;
    button.append(num, title);
    button.addEventListener('click', () => {
      const forward = k >= cur.s;
      chime(forward ? 1 : -1);
      play(k, 0, forward ? 1 : -1);
    });
    row.append(button);
    toc.append(row);
  }
  [...toc.children].forEach((row, k) => {
    const now = k === shown;
    row.classList.toggle('now', now);
    if (now) row.firstElementChild.setAttribute('aria-current', 'true');
    else row.firstElementChild.removeAttribute('aria-current');
  });
  if (!doc.done) {
    for (let k = 0; k < 3; k++) {
      const row = document.createElement('li');
      row.className = 'skeleton';
      row.setAttribute('aria-hidden', 'true');
      toc.append(row);
    }
  }
  const now = toc.querySelector('li.now');
  if (now) now.scrollIntoView({ block: 'nearest', behavior: scrollBehavior() });
}

let toastTimer = 0;
function toast(text, color, ms = 1600) {
  const el = $('toast');
  el.textContent = text;
  el.className = 'show' + (color ? ' ' + color : '');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), ms);
}
