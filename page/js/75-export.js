// The export (D): the speech of every piece, in reading order, goes to the program, which joins
// the clips into one MP3 in Downloads. The clips leave as soon as their group is ready: the page
// never holds more of the export's audio than the group in flight.

const EXPORT_GROUP = 4;
const EXPORT_POLL = 500;

function exportSay(text) {
  exportVoice = exportVoice.then(() => say(text));
}

// A clip the reading already has, else a request of the export's own, kept out of the cache.
function exportClip(my, s, i) {
  return (doc === my && clips.get(`${s}:${i}`)) || tts(my.sections[s].pieces[i].text);
}

function exportFailed(my, err) {
  journal(`Export MP3 échoué : ${firstLine(err)}`);
  if (exporting === my) exporting = null;
  toast("L'export de l'audio a échoué.", 'c-close', 4000);
  exportSay("L'export de l'audio a échoué. Appuyez sur D pour essayer encore.");
}

async function exportAudio() {
  const my = doc;
  if (!my || !my.sections.length || exporting === my) return;
  exporting = my;
  pause();
  toast('⬇ Export de l\'audio…', 'c-export', 4000);
  exportSay('J\'exporte l\'audio du document en MP3, dans le dossier Téléchargements. Je vous préviens à chaque quart.');
  let told = 0;
  const gone = () => doc !== my;
  try {
    while (!my.done) {
      // A document whose preparation failed never completes.
      if (my.failed) throw new Error('la préparation du document a échoué');
      await new Promise(resolve => setTimeout(resolve, EXPORT_POLL));
      if (gone()) return;
    }
    const list = [];
    my.sections.forEach((section, s) => section.pieces.forEach((_, i) => list.push([s, i])));
    post('export-begin');
    let sent = 0;
    for (let at = 0; at < list.length; at += EXPORT_GROUP) {
      if (gone()) return;
      const group = list.slice(at, at + EXPORT_GROUP);
      const urls = await Promise.all(group.map(([s, i]) => exportClip(my, s, i)));
      if (gone()) return;
      for (const url of urls) post('export-clip:' + url.slice(url.indexOf(',') + 1));
      sent += group.length;
      toast(`⬇ Export de l'audio : ${Math.round(100 * sent / list.length)} %`, 'c-export', 4000);
      const quarter = Math.floor(4 * sent / list.length) * 25;
      if (quarter > told && quarter < 100) {
        told = quarter;
        exportVoice = exportVoice.then(() => {
          if (told === quarter && exporting === my) return say(`Export à ${quarter} pour cent.`);
        });
      }
    }
    post('export-end:' + my.name);
  } catch (err) {
    if (gone()) return;
    exportFailed(my, err);
  }
}
