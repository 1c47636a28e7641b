'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, openPage } = require('./harness');

let browser, page;
before(async () => { browser = await launch(); page = await openPage(browser); });
after(async () => { await browser.close(); });

const sentence = (n, k) => `Phrase ${k} `.padEnd(n - 2, 'x') + '. ';
const tenSentences = Array.from({ length: 10 }, (_, k) => sentence(100, k)).join('').trim();
const long600 = 'Une très longue phrase ' + 'sans point '.repeat(52) + 'fin.';
const words2500 = Array.from({ length: 500 }, (_, k) => `mot${String(k).padStart(2, '0')}`).join(' ') + '.';
const solid4100 = 'a'.repeat(4100);

const CASES = [
  { name: 'the title loses its final marks and gets one full stop', titre: 'Conclusion?!', texte: 'Fin.',
    want: [['Conclusion.', -1], ['Fin.', 0]] },
  { name: 'only the final run of marks goes: a colon and a blank before dots stay', titre: 'Résumé : ...', texte: 'Texte.',
    want: [['Résumé : .', -1], ['Texte.', 0]] },
  { name: 'a trailing colon goes', titre: 'Bilan:', texte: 'A.', want: [['Bilan.', -1], ['A.', 0]] },
  { name: 'blank lines part paragraphs; empty ones are dropped and not numbered', titre: 'T',
    texte: 'Un. Deux.\n \t\nTrois !\n\n\n\nQuatre', want: [['T.', -1], ['Un. Deux.', 0], ['Trois !', 1], ['Quatre', 2]] },
  { name: 'a single line feed stays inside the paragraph', titre: 'T', texte: 'Ligne un\nligne deux.',
    want: [['T.', -1], ['Ligne un\nligne deux.', 0]] },
  { name: 'a paragraph made only of marks is one piece', titre: 'T', texte: '...', want: [['T.', -1], ['...', 0]] },
  { name: 'marks that open a paragraph are kept', titre: 'T', texte: '… et puis. Fin ?!',
    want: [['T.', -1], ['… et puis. Fin ?!', 0]] },
];

test('pieces: titles, paragraphs and sentences', async () => {
  for (const c of CASES) {
    const got = await page.evaluate(([t, x]) => pieces(t, x).map(p => [p.text, p.p]), [c.titre, c.texte]);
    assert.deepEqual(got, c.want, c.name);
  }
});

test('pieces: sizes, and no text lost', async () => {
  const SIZES = [
    // 1,000 characters in sentences of 100: pieces of at most 450 characters.
    { texte: tenSentences, lengths: [399, 399, 199] },
    // One sentence of 600 characters stays whole.
    { texte: long600, lengths: [long600.length] },
    // A sentence longer than the program speaks is cut at blanks into pieces it can speak.
    { texte: words2500, lengths: [1999, 1400] },
    // Without a blank in reach the cut falls at the limit.
    { texte: solid4100, lengths: [2000, 2000, 100] },
  ];
  assert.equal(long600.length > 450 && long600.length < 2000, true);
  for (const c of SIZES) {
    const got = await page.evaluate(x => pieces('Titre', x).slice(1), c.texte);
    assert.deepEqual(got.map(p => p.text.length), c.lengths, c.texte.slice(0, 30));
    assert.ok(got.every(p => p.p === 0));
    const squeeze = x => x.replace(/\s+/g, '');
    assert.ok(squeeze(got.map(p => p.text).join('')) === squeeze(c.texte), 'nothing dropped');
  }
});

test('a cut never splits a character outside the basic plane', async () => {
  const text = 'b' + '😀'.repeat(1500);
  const got = await page.evaluate(x => pieces('T', x).slice(1).map(p => p.text), text);
  assert.ok(got.every(p => p.length <= 2000 && !/^[\udc00-\udfff]|[\ud800-\udbff]$/.test(p)), got.map(p => p.length).join());
  assert.equal(got.join(''), text);
});

test('the rate is clamped to the eight rates and labelled the French way', async () => {
  for (const [index, want, label] of [[9, 7, '2×'], [-3, 0, '0,75×'], [4, 4, '1,25×'], [2, 2, '1×']]) {
    const got = await page.evaluate(i => { setRate(i); return [rateIndex, audio.playbackRate, $('speedValue').textContent, $('speed').getAttribute('aria-valuetext')]; }, index);
    assert.deepEqual(got, [want, [0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2][want], label, label]);
  }
});
