// SPDX-License-Identifier: Apache-2.0
// Layout: rows of cells from a card's items, the cut mark of <LINE> rows,
// titles fitted to the screen, and the decks read as values.
'use strict';

var test = require('node:test');
var assert = require('node:assert');
var u = require('./util.js');

var layout = require('../layout.js');
var deckLib = require('../deck.js');

function rowText(r) { return r.cells.map(function (c) { return c.text; }).join(''); }
function rowWidth(r) { return r.cells.reduce(function (a, c) { return a + c.width; }, 0); }

function card(body) {
  return deckLib.parse('<HDML VERSION=3.0><DISPLAY>' + body + '</DISPLAY></HDML>').cards[0];
}

var ctx = function (columns) { return {columns: columns, icons: {44: [9728]}, text: deckLib.partsText}; };

test('rows: wrapping, cutting, alignment, tabs and references', function () {
  var sj = function (s) { return u.sjis.encode(s); };
  var cases = [
    // body, columns, rows expected, cut flags
    ['0123456789abcdef', 10, ['0123456789', 'abcdef'], [false, false]],
    ['<LINE>0123456789abcdef', 10, ['012345678\u2026'], [true]],
    ['<LINE>' + sj('ＡＢＣＤＥＦ'), 10, ['ＡＢＣＤ\u2026'], [true]],
    ['<LINE>0123456789', 10, ['0123456789'], [false]],
    [sj('ＮＥＷタウン速報'), 10, ['ＮＥＷタウ', 'ン速報'], [false, false]],
    ['a<TAB>b&nbsp;&nbsp;c&lt;&amp;', 10, ['a\u00a0\u00a0\u00a0b\u00a0\u00a0c<&'], [false]],
    ['one  two<BR><BR>x', 10, ['one two', '', 'x'], [false, false, false]],
    ['<IMG ICON=44>ok', 10, ['\u2600ok'], [false]],
    ['<LINE>ab<IMG ICON=44><IMG ICON=44><IMG ICON=44><IMG ICON=44><IMG ICON=44>', 10, ['ab\u2600\u2600\u2600\u2026'], [true]],
  ];
  cases.forEach(function (c) {
    var out = layout.layoutCard(card(c[0]), ctx(c[1]));
    assert.deepStrictEqual(out.rows.map(rowText), c[2], c[0]);
    assert.deepStrictEqual(out.rows.map(function (r) { return r.cut; }), c[3], c[0] + ' cut');
    out.rows.forEach(function (r) { assert.ok(rowWidth(r) <= c[1], c[0] + ': the cut mark is on the screen'); });
  });
});

test('titles: fitted to the screen in whole characters, the cut marked', function () {
  var title = u.sjis.encode('EC-CUBE SHOP/ご利用案内');
  var cases = [[24, 'EC-CUBE SHOP/ご利用案内'], [23, 'EC-CUBE SHOP/ご利用案内'], [22, 'EC-CUBE SHOP/ご利用案\u2026'], [21, 'EC-CUBE SHOP/ご利用\u2026'],
               [10, 'EC-CUBE S\u2026'], [14, 'EC-CUBE SHOP/\u2026']];
  cases.forEach(function (c) { assert.strictEqual(layout.fitTitle(title, c[0]), c[1], String(c[0])); });
});

test('links are focus stops, an empty one too, with their access keys and deck lines', function () {
  var out = layout.layoutCard(card('<A TASK=GO DEST=#a ACCESSKEY=3>x</A>\n<A TASK=GO DEST=#b></A>'), ctx(10));
  assert.strictEqual(out.stops.length, 2);
  assert.strictEqual(out.stops[0].accesskey, '3');
  assert.ok(out.rows[0].cells.some(function (c) { return c.link === 1 && c.cls === 'mark'; }), 'the empty link has its mark');
  assert.strictEqual(out.stops[1].line, 2);
});

test('the deck as a value: frozen, cards with their deck lines, notices for what is not understood', function () {
  var deck = deckLib.parse(u.bytes('preview/decks/refused.hdml'));
  assert.ok(Object.isFrozen(deck.cards));
  ['<FOO>', 'JUMP', '&copy;', '$(x:weird)', 'BLINK'].forEach(function (what) {
    assert.ok(deck.notices.some(function (n) { return n.indexOf(what) >= 0; }), what);
  });
  var forms = deckLib.parse(u.bytes('preview/decks/forms.hdml'));
  assert.deepStrictEqual(forms.cards.map(function (c) { return [c.line, c.endLine]; }),
                         [[2, 6], [7, 10], [11, 14], [15, 17], [18, 20]]);
  var warnings = deckLib.analyse(deckLib.parse(u.bytes('preview/decks/keys.hdml')));
  assert.ok(warnings.some(function (w) { return /LABEL Settings .* over five characters/.test(w); }), warnings.join('; '));
});

test('pictures (--images): rows of their own, scaled down to the screen, no blank row after <BR>', function () {
  var pictures = {'a.bmp': {data: 'x', width: 120, height: 48}, 'b.bmp': {data: 'y', width: 24, height: 8}};
  var c = {columns: 10, icons: {}, text: deckLib.partsText, pictures: pictures};
  var cases = [
    // body, rows as [picture width x height and rows | text]
    ["<IMG SRC='a.bmp' ALT=A><BR>sun", ['100x40/2', '(under)', 'sun']],
    ["x<IMG SRC='b.bmp'>y", ['x', '24x8/1', 'y']],
    ["<IMG SRC='c.bmp' ALT=C>", ['C']],
    ["<A TASK=GO DEST=#a><IMG SRC='b.bmp'>new</A>", ['24x8/1', 'new']],
  ];
  cases.forEach(function (k) {
    var rows = layout.layoutCard(card(k[0]), c).rows.map(function (r) {
      return r.picture ? r.picture.width + 'x' + r.picture.height + '/' + r.picture.rows : r.under ? '(under)' : rowText(r);
    });
    assert.deepStrictEqual(rows, k[1], k[0]);
  });
  var linked = layout.layoutCard(card("<A TASK=GO DEST=#a><IMG SRC='b.bmp'>new</A>"), c);
  assert.strictEqual(linked.rows[0].picture.link, 0, 'the picture belongs to its link');
  var bmp = 'BM' + '\0'.repeat(16) + '\x18\0\0\0' + '\xf8\xff\xff\xff' + '\0\0';
  assert.deepStrictEqual(layout.bmpSize(bmp), {width: 24, height: 8}, 'a top-down BMP');
  assert.strictEqual(layout.bmpSize('GIF89a'), null);
});
