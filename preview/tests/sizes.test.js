// SPDX-License-Identifier: Apache-2.0
// The size pane's words and where an item's bytes are in the deck pane.
'use strict';

var test = require('node:test');
var assert = require('node:assert');
var sizes = require('../sizes.js');

test('the gauge: a deck by its share of the limit, a part of a chain by its number', function () {
  [[1825, 1492, 0, 0, 'Deck 1,825 bytes of 1,492 (122%): over the handset\'s limit'],
   [700, 1492, 0, 0, 'Deck 700 bytes of 1,492 (47%)'],
   [1402, 1492, 2, 4, 'Part 2 of 4: 1,402 bytes of 1,492'],
   [1492, 1492, 1, 2, 'Part 1 of 2: 1,492 bytes of 1,492'],
   [2100, 2048, 3, 3, 'Part 3 of 3: 2,100 bytes of 2,048: over the handset\'s limit']].forEach(function (c) {
    assert.strictEqual(sizes.gaugeText(c[0], c[1], c[2], c[3]), c[4]);
  });
});

test('bytes by kind: one line a kind the deck has, singular for one', function () {
  assert.deepStrictEqual(sizes.kindLines([['cards', 5, 1406], ['choice lists', 0, 0], ['forms', 1, 523], ['links', 12, 2310]]),
                         ['5 cards 1,406 bytes', '1 form 523 bytes', '12 links 2,310 bytes']);
  assert.deepStrictEqual(sizes.kindLines([]), []);
});

test('byte spans as columns of the deck pane\'s lines, Shift_JIS decoded, over line ends', function () {
  // Line 1 "<A>" + two 2-byte characters + "<B>"; line 2 "xy" then "<C>";
  // lines end in CR LF, then one in LF.
  var raw = '<A>\x82\xa0\x82\xa2<B>\r\nxy<C>\nz';
  var b = raw.indexOf('<B>'), c = raw.indexOf('<C>');
  [[[[0, 3]], [{line: 1, start: 0, end: 3}]],
   [[[b, b + 3]], [{line: 1, start: 5, end: 8}]],  // after two characters of two bytes
   [[[b, c + 3]], [{line: 1, start: 5, end: 8}, {line: 2, start: 0, end: 5}]],
   [[[b + 3, b + 5]], []],  // only a line's end
   [[[0, 3], [c, c + 3]], [{line: 1, start: 0, end: 3}, {line: 2, start: 2, end: 5}]],
   [[[raw.length - 1, raw.length]], [{line: 3, start: 0, end: 1}]]].forEach(function (t) {
    assert.deepStrictEqual(sizes.spanSegments(raw, t[0]), t[1], JSON.stringify(t[0]));
  });
});
