// The report of a problem (R, or the agent's signaler_probleme): the page asks for a spoken
// description, listens with limits of its own, says a last sentence and hands the recording to
// the program, which closes the reader and prepares the mail to the support.

// Listening limits, in microphone frames of 30 ms.
const REPORT = {
  end: 133,    // 4 s of quiet after words: the description is over, with time to think
  max: 6000,   // 3 min, the longest description
  none: 1000,  // 30 s without words: the mail asks the person to write the problem instead
};
const REPORT_ASK = "Décrivez en détail le problème que vous avez rencontré : ce que vous faisiez, et ce qui s'est passé. Quand vous avez fini, appuyez sur R, ou ne parlez plus pendant quelques secondes.";
const REPORT_NO_MIC = "Le micro n'est pas disponible. Je prépare un e-mail au support informatique, avec les journaux de l'application. Écrivez votre problème dans l'e-mail, puis cliquez sur Envoyer.";
const REPORT_UNHEARD = "Je n'ai rien entendu. Je prépare un e-mail au support informatique, avec les journaux de l'application. Écrivez votre problème dans l'e-mail, puis cliquez sur Envoyer.";
const REPORT_THANKS = "Merci. Je prépare un e-mail au support informatique, avec la description de votre problème et les journaux de l'application. Vous n'aurez plus qu'à cliquer sur Envoyer, et il partira au support.";

// The last sentence of a report is being said: its mail is on the way, and R must not start a
// second one (one report, one mail).
let reportSending = false;

// A report asks, listens, or says its last sentence.
function reporting() {
  return !!report || reportSending;
}

function startReport() {
  if (reportSending) return;
  if (report && report.listening) {
    // R again: the person has finished.
    endReport();
    return;
  }
  if (report) {
    // R during the question: it ends now, and the listening starts at once.
    stopAnnounce();
    reportListen(report);
    return;
  }
  pause();
  // Nor may a hold of the microphone or of a window sound give the reading back under the report.
  heldByWindow = false;
  cancelTalk();
  if (!mic) {
    sendReport(null, REPORT_NO_MIC);
    return;
  }
  const r = report = { frames: [], quiet: 0, loud: 0, listening: false };
  toast('🎙 Décrivez le problème', 'c-support', 6000);
  say(REPORT_ASK).then(() => reportListen(r));
}

function reportListen(r) {
  if (report !== r || r.listening) return;
  r.listening = true;
  hearing(true);
  journal('Signalement : écoute de la description.');
}

// One microphone frame while the report listens; the frames of the question never come here.
function reportFrame(pcm, loud) {
  const r = report;
  if (!r || !r.listening) return;
  r.frames.push(pcm);
  if (loud) {
    r.loud++;
    r.quiet = 0;
  } else {
    r.quiet++;
  }
  // Loud frames over the whole description, not in a row, as many as start speech.
  const spoke = r.loud >= VAD.start;
  if ((spoke && r.quiet >= REPORT.end) || r.frames.length >= REPORT.max ||
    (!spoke && r.frames.length >= REPORT.none)) endReport();
}

function endReport() {
  const r = report;
  if (!r) return;
  stopReport();
  const spoke = r.loud >= VAD.start;
  journal(`Signalement : ${30 * r.frames.length} ms enregistrées${spoke ? '' : ', sans parole'}`);
  // The recording keeps every frame of the listening, its silences too.
  if (spoke) sendReport(wav(r.frames), REPORT_THANKS);
  else sendReport(null, REPORT_UNHEARD);
}

async function sendReport(audio, text) {
  reportSending = true;
  toast('✉ Préparation de l\'e-mail au support…', 'c-support', 8000);
  await say(text);
  reportSending = false;
  post('support:' + JSON.stringify({ audio }));
}

// A stopped report sends no mail.
function stopReport(why) {
  if (!report) return;
  if (why) journal(`Signalement annulé : ${why}`);
  report = null;
  hearing(false);
}
