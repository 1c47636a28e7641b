// The reader's actions, run by the footer keys, the mini player and the title bar.

const ACTIONS = {
  prev: () => go(-1),
  next: () => go(1),
  toggle: () => toggle(),
  settings: () => showSettings(),
  export: () => exportAudio(),
  chat: () => showChat(),
  close: () => { pause(); post('close'); },
  support: () => startReport(),
};

function run(action) {
  const act = ACTIONS[action];
  if (!act) return;
  journal(`Touche : ${action}`);
  press(action);
  if (action !== 'support') stopReport(`touche ${action}`);
  act();
  if (!hasSections()) return;
  if (action === 'prev') toast('↑ Chapitre précédent', 'c-section');
  else if (action === 'next') toast('Chapitre suivant ↓', 'c-section');
  else if (action === 'toggle') toast(playing ? '▶ Lecture reprise' : '❚❚ En pause', 'c-play');
}

for (const key of document.querySelectorAll('#keys kbd[data-action]')) {
  key.addEventListener('click', () => run(key.dataset.action));
}

// The title bar's reduce button: the reader becomes the mini player and the reading goes on.
function reduceWindow() {
  stopReport('le lecteur est réduit');
  if (onboard) {
    guideSeq++;
    guide.pause();
    post('close');
    return;
  }
  windowSound('shrink').then(goOnAfterWindow);
  post('minimize');
}
