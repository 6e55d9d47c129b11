// SPDX-License-Identifier: Apache-2.0
// The size pane: the gauge's words, the deck's bytes by kind, and where
// the bytes of an item (byte spans of the deck, as the program measured
// them) are in the deck pane's lines.  Nothing here touches a page.
'use strict';

var sjis = require('./sjis.js');

function thousands(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }

// The gauge: "Deck 1,825 bytes of 1,492 (122%)", or in a chain "Part 2 of
// 4: 1,402 bytes of 1,492"; either with ": over the handset's limit" when
// it is.
function gaugeText(size, max, part, parts) {
  var over = size > max ? ': over the handset\'s limit' : '';
  if (part) return 'Part ' + part + ' of ' + parts + ': ' + thousands(size) + ' bytes of ' + thousands(max) + over;
  return 'Deck ' + thousands(size) + ' bytes of ' + thousands(max) + ' (' + Math.round(size * 100 / max) + '%)' + over;
}

// The deck's bytes by kind: "5 cards 1,406 bytes", one line a kind, kinds
// the deck has none of left out.
function kindLines(kinds) {
  var singular = {'cards': 'card', 'choice lists': 'choice list', 'forms': 'form', 'links': 'link'};
  return (kinds || []).filter(function (k) { return k[1] > 0; }).map(function (k) {
    return k[1] + ' ' + (k[1] === 1 ? singular[k[0]] || k[0] : k[0]) + ' ' + thousands(k[2]) + ' bytes';
  });
}

// Where the byte spans [[b, e], ...] of raw (a byte string) are in its
// lines as the deck pane shows them (decoded, a line ended by CR LF, CR or
// LF): [{line, start, end}], line from 1, start and end in the line's
// characters; a span over several lines gives each its share (a share that
// is only a line's end gives none).
function spanSegments(raw, spans) {
  var starts = [0], ends = [];
  for (var i = 0; i < raw.length; i++) {
    var c = raw.charCodeAt(i);
    if (c === 13 || c === 10) {
      ends.push(i);
      if (c === 13 && raw.charCodeAt(i + 1) === 10) i++;
      starts.push(i + 1);
    }
  }
  ends.push(raw.length);
  if (starts.length > 1 && starts[starts.length - 1] === raw.length) { starts.pop(); ends.pop(); }
  var out = [];
  (spans || []).forEach(function (sp) {
    for (var l = 0; l < starts.length; l++) {
      var b = Math.max(sp[0], starts[l]), e = Math.min(sp[1], ends[l]);
      if (starts[l] >= sp[1]) break;
      if (e <= b) continue;
      var line = raw.slice(starts[l], ends[l]);
      out.push({line: l + 1, start: sjis.decode(line.slice(0, b - starts[l])).length,
                end: sjis.decode(line.slice(0, e - starts[l])).length});
    }
  });
  return out;
}

module.exports = {thousands: thousands, gaugeText: gaugeText, kindLines: kindLines, spanSegments: spanSegments};
