// SPDX-License-Identifier: Apache-2.0
// Shared by the player's unit tests: decks read as byte strings, machines
// made over them, and the screen as text.
'use strict';

var fs = require('fs');
var path = require('path');

var deckLib = require('../deck.js');
var machineLib = require('../machine.js');
var sjis = require('../sjis.js');

var root = path.join(__dirname, '..', '..');

function bytes(file) { return fs.readFileSync(path.join(root, file)).toString('latin1'); }

function machine(file, columns, rows) {
  var deck = deckLib.parse(bytes(file));
  return new machineLib.Machine(deck, {columns: columns || 10, rows: rows || 10, icons: {44: [9728]}});
}

// The screen model's rows as text, joined by line feeds.
function text(model) {
  return model.rows.map(function (r) { return r.cells.map(function (c) { return c.text; }).join(''); }).join('\n');
}

function flat(model) { return text(model).replace(/\n/g, ''); }

// The whole card shown, every row, scrolled or not, as one text.
function whole(m) { return text(m.laidOut()).replace(/\n/g, ''); }

// Presses the keys in turn; returns the last model.
function keys(m, list, typed) {
  var model = m.screen();
  list.forEach(function (k) { model = m.press(k, typed); });
  return model;
}

// Moves the focus to the link whose label holds label and follows it.
function follow(m, label, typed) {
  var model = m.screen();
  var byLink = {};
  m.laidOut().rows.forEach(function (r) {
    r.cells.forEach(function (c) { if (c.link !== null && c.link !== undefined) byLink[c.link] = (byLink[c.link] || '') + c.text; });
  });
  for (var k in byLink) if (byLink[k].indexOf(label) >= 0) return m.follow(+k, typed);
  throw new Error('no link ' + label + ' on ' + text(model));
}

function goldenDecks() {
  var out = [];
  ['tests/pages', 'examples', 'preview/decks'].forEach(function (dir) {
    fs.readdirSync(path.join(root, dir)).filter(function (f) { return /\.hdml$/.test(f); }).sort()
      .forEach(function (f) { out.push(dir + '/' + f); });
  });
  return out;
}

module.exports = {root: root, bytes: bytes, machine: machine, text: text, flat: flat, whole: whole, keys: keys, follow: follow,
                  goldenDecks: goldenDecks, sjis: sjis, deckLib: deckLib};
