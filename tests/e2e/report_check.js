// Judges the support report's road (report_road.sh): R in the page recorded a spoken description,
// the service transcribed that recording, the reader closed, the mail recorded by the stand-in
// Simple MAPI provider holds the transcript and the archive, and the archive in Downloads holds the
// logs and the settings, never the key file.
// Usage: node report_check.js JOURNAL REQUESTS MAIL LOG DOWNLOADS ARTIFACTS DESCRIPTION
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const [journalFile, requestsFile, mailFile, logFile, downloads, artifacts, description] = process.argv.slice(2);
const read = file => { try { return fs.readFileSync(file, 'utf8'); } catch { return ''; } };
const journal = read(journalFile).split('\n').filter(Boolean).map(line => JSON.parse(line));
const requests = JSON.parse(read(requestsFile) || '{"requests":[]}').requests;
const mail = read(mailFile);
const log = read(logFile);
const failures = [];
const check = (ok, text) => { if (!ok) failures.push(text); };

const messages = journal.filter(e => e.kind === 'message').map(e => e.text);
const reports = messages.filter(m => m.startsWith('support:')).map(m => JSON.parse(m.slice('support:'.length)));
check(reports.length === 1, `${reports.length} reports left the page, not 1`);
const wav = reports[0] && reports[0].audio ? Buffer.from(reports[0].audio, 'base64') : Buffer.alloc(0);
check(wav.length > 44 && wav.readUInt32LE(24) === 16000 && (wav.length - 44) / 32000 > 2,
  'the report carries no recording of two seconds or more at 16 kHz');
check(requests.some(r => r.route === 'audio/transcriptions' && wav.length > 44 && Buffer.from(r.body_base64, 'base64').includes(wav)),
  'the service never received the recording of the description');

// The reading stayed paused from R to the report's end.
const pressed = messages.indexOf('log:Touche : support');
const ended = messages.findIndex(m => m.startsWith('support:'));
check(pressed >= 0 && !messages.slice(pressed, ended).some(m => m.startsWith('log:Lecture : ')), 'the reading went on during the report');

// The reader closed once the report was sent.
const sent = journal.findIndex(e => e.kind === 'message' && e.text.startsWith('support:'));
check(sent >= 0 && journal.slice(sent).some(e => e.kind === 'script' && e.text === 'lirelle.pause()'), 'the reader did not close after the report');

check(log.includes(`INFO  [support] Problème dicté (`) && log.includes(`octets audio) : « ${description} »`), 'the log lacks the dictated problem');
check(log.includes('INFO  [support] E-mail ouvert avec Simple MAPI, le ZIP est joint.'), 'the log does not say the mail was opened with Simple MAPI');

// The mail as the provider was given it.
const field = name => (new RegExp(`^${name}=(.*)$`, 'm').exec(mail) || [])[1];
check(mail.includes(`body=Bonjour,\r\n\r\nDescription du problème, dictée par la personne :\r\n« ${description} »\r\n`),
  `the mail's body does not hold the transcript: ${JSON.stringify(mail.slice(0, 400))}`);
check(/^subject=Lirelle : signalement d'un problème du \d{4}-\d{2}-\d{2}$/m.test(mail), 'the mail has no subject of a report');
check(field('address') === 'SMTP:support@lirelle.fr', 'the mail is not addressed to the support');
const attached = field('path') || '';
const name = field('file') || '';
check(field('files') === '1' && /^Lirelle-logs-\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.zip$/.test(name) && attached.endsWith(`\\Downloads\\${name}`),
  `the mail does not attach the archive in Downloads: ${attached}`);

// The archive itself, in the prefix's Downloads.
const archive = path.join(downloads, name);
let names = [];
try {
  names = execFileSync('python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', archive], { encoding: 'utf8' })
    .split('\n').filter(Boolean);
} catch (e) {
  failures.push(`the archive ${archive} cannot be read: ${String(e.message).split('\n')[0]}`);
}
check(names.some(n => /^logs\/\d{4}\/\d{2}\/\d{4}-\d{2}-\d{2}\.log$/.test(n)), `the archive holds no daily log: ${names}`);
check(names.includes('settings.json'), `the archive lacks settings.json: ${names}`);
check(!names.some(n => n.includes('mistral.key')), 'the key file is in the archive');
check(!mail.includes('demo-key-0000'), 'the key is in the mail');

const shots = journal.filter(e => e.kind === 'screenshot').map(e => e.file);
check(shots.some(f => f.endsWith('-report-listening.png') && fs.existsSync(f) && path.dirname(f) === path.resolve(artifacts)),
  'no screenshot of the report listening');

if (failures.length) {
  for (const f of failures) console.error('report road: ' + f);
  process.exit(1);
}
console.log(`report road: ${((wav.length - 44) / 32000).toFixed(1)} s of description transcribed, the mail holds it and attaches ${name} (${names.length} files, no key)`);
