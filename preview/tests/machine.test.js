// SPDX-License-Identifier: Apache-2.0
// The machine over the golden decks and the preview's own: every deck
// plays, and the forms of the examples and hand-written decks send what
// they should.
'use strict';

var test = require('node:test');
var assert = require('node:assert');
var u = require('./util.js');

var sjis = u.sjis;

// Decks whose notices are expected (the rest have none).
var NOTICES = {
  'preview/decks/keys.hdml': ['Option FOO of <DISPLAY> (#stay) is not understood; ignored'],
};

test('every deck plays: parsed frozen, each link of its first screen followed, no row wider than the screen', function () {
  var decks = u.goldenDecks();
  assert.ok(decks.length > 50, 'golden decks found: ' + decks.length);
  decks.forEach(function (file) {
    if (/refused|forms/.test(file)) return; // decks made to hold faults
    var m = u.machine(file);
    assert.ok(Object.isFrozen(m.deck) && Object.isFrozen(m.deck.cards[0]), file + ': the deck is frozen');
    assert.deepStrictEqual(m.notices, NOTICES[file] || [], file + ': notices');
    var first = m.screen();
    for (var i = 0; i < first.stops.length; i++) {
      var again = u.machine(file);
      var model = again.follow(i);
      assert.ok(model.rows.length <= 10, file + ' link ' + i + ': rows');
      model.rows.forEach(function (r) {
        assert.ok(r.cells.reduce(function (a, c) { return a + c.width; }, 0) <= 10, file + ' link ' + i + ': row width');
      });
      assert.ok(again.press('PREV'), file + ': PREV after link ' + i);
    }
    m.deck.cards.forEach(function (card, i) { assert.ok(u.machine(file).visit(i), file + ': card ' + i + ' shown'); });
  });
});

test('questionnaire: boxes, radio buttons, the choice card and the entry card fill the POST body', function () {
  var m = u.machine('examples/questionnaire.hdml');
  assert.ok(u.whole(m).indexOf('[x]ニュース[]スポーツ') >= 0, u.text(m.screen()));
  var s = m.follow(1);                  // the unticked box before スポーツ
  assert.ok(u.whole(m).indexOf('[x]スポーツ') >= 0, 'ticked: ' + u.text(s));
  s = m.follow(3);                      // 満足
  assert.ok(u.whole(m).indexOf('(o)満足') >= 0 && u.whole(m).indexOf('(o)普通') < 0, 'radio moved');
  s = u.follow(m, '20代');
  assert.strictEqual(s.kind, 'choice');
  s = m.press('3');
  assert.ok(u.whole(m).indexOf('[30代以上]') >= 0 && s.kind === 'display', 'the choice returned');
  // The text area's entry opens with its value; accepting it keeps it.
  s = u.follow(m, '特になし');
  assert.deepStrictEqual(s.entry, {value: '特になし', masked: false});
  s = m.press('ACCEPT', s.entry.value);
  assert.ok(u.whole(m).indexOf('[特になし]') >= 0);
  s = u.follow(m, '特になし');
  s = m.press('ACCEPT', 'テスト 1');
  assert.ok(u.whole(m).indexOf('[テスト 1]') >= 0);
  s = u.follow(m, '送信');
  assert.strictEqual(s.request.method, 'POST');
  assert.strictEqual(s.request.url, 'http://enq.example.jp/enq.cgi');
  assert.strictEqual(s.request.body, 'c=news&c=sports&r=5&age=30&msg=%83e%83X%83g+1&send=%91%97%90M');
  s = m.press('PREV');
  assert.strictEqual(s.view, null, 'back on the form');
  assert.ok(s.request && s.requests.length === 1, 'the request is kept after PREV');
});

test('forms: ENTRY DEFAULT and FORMAT, VARS, GOSUB with RECEIVE and RETVALS, NEXT, PREV', function () {
  var m = u.machine('preview/decks/forms.hdml');
  var s = m.press('ACCEPT');
  assert.deepStrictEqual(s.entry, {value: '12', masked: false});
  s = m.press('ACCEPT', '12x');
  assert.match(s.entryError, /FORMAT/);
  s = m.press('ACCEPT', '123');
  assert.ok(u.flat(s).indexOf('n=123') >= 0 && u.flat(s).indexOf('k=a b&c') >= 0, u.text(s));
  s = m.press('ACCEPT');
  assert.strictEqual(u.flat(s), 'got 7,8;9');
  s = m.press('PREV');
  assert.ok(u.flat(s).indexOf('n=123') >= 0);
  assert.ok(m.press('PREV').entry, 'the entry card again');
  s = m.press('PREV');
  assert.match(u.flat(s), /^Hello/);
  s = m.press('DOWN');
  s = m.press('ACCEPT');
  assert.ok(s.notices.some(function (n) { return /#nowhere/.test(n); }));
});

test('mended form deck: fields open with their value, passwords masked, &amp; in destinations decoded', function () {
  var m = u.machine('preview/decks/mended.hdml');
  var s = m.screen();
  assert.strictEqual(u.text(s), '[特になし]\n[****]\n[x]news\n次\nホーム');
  s = u.follow(m, '特になし');
  assert.deepStrictEqual(s.entry, {value: '特になし', masked: false}, 'the entry opens with the value');
  s = m.press('ACCEPT', s.entry.value);
  assert.ok(u.flat(s).indexOf('[特になし]') === 0, 'accepting without typing keeps it: ' + u.text(s));
  s = u.follow(m, '****');
  assert.deepStrictEqual(s.entry, {value: 'pw', masked: true});
  s = m.press('ACCEPT', 'secret');
  assert.strictEqual(u.text(s).split('\n')[1], '[****]', 'the password stays hidden');
  s = u.follow(m, '次');
  assert.strictEqual(s.request.url, 'http://m.example.jp/login?m=pc&a=do_login');
  assert.strictEqual(s.request.body, 'msg=%93%C1%82%C9%82%C8%82%B5&pass=secret&c%3Dnews%26go=%8E%9F'.replace('c%3Dnews%26', 'c=news&'));
  m.press('PREV');
  s = u.follow(m, 'ホーム');
  assert.strictEqual(s.request.url, './?m=ktai&a=page_h_home');
});

test('keys: an ACTION without a task disables PREV; variables in counting order; SOFT1 with its label', function () {
  var m = u.machine('preview/decks/keys.hdml');
  var s = m.screen();
  assert.deepStrictEqual(s.soft, ['Settings', 'OK', '']);
  s = m.press('ACCEPT');
  assert.strictEqual(u.flat(s), 'two three ten');
  s = m.press('PREV');
  assert.strictEqual(u.flat(s), 'two three ten', 'PREV is disabled on #stay');
  assert.deepStrictEqual(s.vars.map(function (v) { return v[0]; }), ['v2', 'v3', 'v10']);
});

test('search: an entry, a GET with its values escaped as Shift_JIS, the reset card', function () {
  var m = u.machine('examples/search.hdml');
  var s = m.press('ACCEPT');
  assert.ok(s.entry);
  s = m.press('ACCEPT', 'ラーメン');
  s = u.follow(m, '検索');
  assert.strictEqual(s.request.url, 'http://search.example.jp/cgi-bin/find.cgi?q=' + sjis.escapeBytes(sjis.encode('ラーメン')) +
                     '&area=%93%8C%8B%9E%93s&ie=sjis&go=%8C%9F%8D%F5');
  m.press('PREV');
  s = u.follow(m, 'クリア');
  assert.ok(u.flat(s).indexOf('ラーメン') < 0 && u.flat(s).indexOf('東京都') >= 0);
});

test('the machine counts names as people do', function () {
  var cmp = require('../machine.js').naturalCompare;
  assert.deepStrictEqual(['v10', 'v3', 't1', 'v2', 'e10', 'e9', 'x'].sort(cmp), ['e9', 'e10', 't1', 'v2', 'v3', 'v10', 'x']);
});

test('FORMAT: classes, counts and escapes', function () {
  var fm = require('../machine.js').formatMatches;
  var cases = [['NNN', '123', true], ['NNN', '12x', false], ['*N', '', true], ['3N', '1234', false],
               ['A\\-N', 'B-1', true], ['a*m', 'b', true], ['X', 'a', false], ['Q', 'a', null]];
  cases.forEach(function (c) { assert.strictEqual(fm(c[0], c[1]), c[2], c[0] + ' ' + c[1]); });
});

test('the key legend is the key handler\'s table: each key of a row presses the row\'s handset key', function () {
  var machineLib = require('../machine.js');
  var seen = {};
  machineLib.KEYBOARD.forEach(function (row) {
    assert.ok(row.label && row.does, 'a row says its keys and what they do: ' + row.keys);
    row.keys.forEach(function (k) {
      assert.ok(!(k in seen), k + ' is on one row only');
      seen[k] = true;
      assert.strictEqual(machineLib.keyFor(k, false, ''), row.handset === 'DIGIT' ? k : row.handset, k);
    });
  });
  var cases = [
    // key, in an entry field, its text, the handset key
    ['5', true, '', null], ['#', true, 'ab', null], ['Backspace', true, 'ab', null],
    ['Backspace', true, '', 'PREV'], ['Enter', true, 'ab', 'ACCEPT'], ['ArrowDown', true, '', 'DOWN'],
    ['a', false, '', null], ['F3', false, '', null], ['Tab', false, '', null],
  ];
  cases.forEach(function (c) { assert.strictEqual(machineLib.keyFor(c[0], c[1], c[2]), c[3], c.join(' ')); });
  // Every key the handset has a key for is in the legend.
  ['0', '9', '*', '#', 'ArrowUp', 'ArrowDown', 'Enter', 'Escape', 'Backspace', 'F1', 'F2'].forEach(function (k) {
    assert.ok(seen[k], k + ' in the legend');
  });
  // The legend's arrow key moves the focus as the handset's DOWN does.
  var m = u.machine('examples/news.hdml');
  var first = m.screen().focus;
  var moved = m.press(machineLib.keyFor('ArrowDown', false, '')).focus;
  assert.notStrictEqual(moved, first, 'ArrowDown moves the focus');
  assert.strictEqual(moved, u.machine('examples/news.hdml').press('DOWN').focus);
});

test('forms for a handset user: the entry shows its prompt and refuses what FORMAT refuses; a list opens at its chosen entry', function () {
  var m = u.machine('tests/pages/input_format_from_istyle_and_maxlength.hdml', 20, 10);
  var s = u.follow(m, '[1000001]');
  assert.strictEqual(s.title, '郵便番号', 'the title');
  assert.strictEqual(u.text(s).split('\n').pop(), '郵便番号', 'the prompt right above the entry');
  assert.deepStrictEqual(s.entry, {value: '1000001', masked: false});
  var cases = [['10000012', false], ['100-000', false], ['', true], ['1234', true]];
  cases.forEach(function (c) {
    var again = u.machine('tests/pages/input_format_from_istyle_and_maxlength.hdml', 20, 10);
    u.follow(again, '[1000001]');
    var after = again.press('ACCEPT', c[0]);
    if (c[1]) {
      assert.strictEqual(after.entryError, null, c[0]);
      assert.ok(u.flat(after).indexOf('[' + c[0] + ']') >= 0, c[0] + ': ' + u.text(after));
    } else {
      assert.match(after.entryError, /FORMAT 7N/, c[0]);
    }
  });

  m = u.machine('tests/pages/choice_opens_at_selected_entry.hdml', 20, 10);
  s = u.follow(m, '[東京都]');
  assert.strictEqual(s.title, '都道府県');
  assert.strictEqual(s.stops[s.focus].ce, 2, 'the list opens at the selected entry');
  s = m.press('UP');
  s = m.press('ACCEPT');
  assert.ok(u.flat(s).indexOf('[青森県]') >= 0, u.text(s));
  s = u.follow(m, '[青森県]');
  assert.strictEqual(s.stops[s.focus].ce, 1, 'and at the entry chosen since when opened again');
});

// The field and list links of a deck's first card, in order: [link id, label].
function controlLinks(m) {
  var byLink = {}, order = [];
  m.laidOut().rows.forEach(function (r) {
    r.cells.forEach(function (c) {
      if (c.link === null || c.link === undefined) return;
      if (!(c.link in byLink)) { byLink[c.link] = ''; order.push(c.link); }
      byLink[c.link] += c.text;
    });
  });
  return order.filter(function (k) { return /^[\[]/.test(byLink[k]); }).map(function (k) { return [k, byLink[k]]; });
}

test('labels: each field and list opens with the prompt its label gives, before or after it, or around it', function () {
  [['tests/pages/prompt_from_label_for.hdml',
    ['メールアドレス', 'パスワード', '都道府県', 'nick', '電話番号', 'copy', 'ご意見']],
   ['tests/pages/prompt_from_label_around.hdml',
    ['お名前', '郵便番号', 'after_box', 'ふりがな', '年齢', 'ニックネーム', '番地', '最後の欄']]].forEach(function (c) {
    // (A check box's link, which opens no card, is left out.)
    var opened = controlLinks(u.machine(c[0], 30, 12)).map(function (l) {
      return u.machine(c[0], 30, 12).follow(l[0]);
    }).filter(function (s) { return s.kind === 'entry' || s.kind === 'choice'; });
    assert.strictEqual(opened.length, c[1].length, c[0]);
    opened.forEach(function (s, i) {
      assert.strictEqual(s.title, c[1][i], c[0] + ' ' + i);
      var rows = u.text(s).split('\n').filter(function (r) { return r.trim() !== ''; });
      if (s.kind === 'entry') assert.strictEqual(rows.pop(), c[1][i], 'the prompt right above the entry');
    });
  });
});

test('MODE: the entry refuses what its FORMAT refuses (numeric, a count, istyle first) and a password stays masked', function () {
  var file = 'tests/pages/input_format_from_mode.hdml';
  // [field number, its prompt, refused values, accepted values]
  var cases = [
    [0, 'かな', ['あいうえおかきくけ'], ['あいう', '']],
    [4, '数字', ['12a', '1234'], ['123']],
    [5, '両方', [], ['abc12']],
    [6, '不明なistyle', ['x'], ['42']],
    [8, '暗証番号', ['12345'], ['1234']]];
  cases.forEach(function (c) {
    c[2].concat(c[3]).forEach(function (value) {
      var m = u.machine(file, 30, 12);
      var s = m.follow(controlLinks(m)[c[0]][0]);
      assert.strictEqual(s.title, c[1]);
      if (c[1] === '暗証番号') assert.strictEqual(s.entry.masked, true);
      var after = m.press('ACCEPT', value);
      if (c[2].indexOf(value) >= 0) assert.match(after.entryError || '', /FORMAT/, c[1] + ' ' + value);
      else assert.strictEqual(after.entryError, null, c[1] + ' ' + value);
    });
  });
});

// Two parts of a chain as the splitter writes them: the init card and a
// field in part 1, the submit link in part 2, whose PREV goes back.
var PART1 = "<HDML version=3.0 markable=TRUE TTL=0>\r\n<NODISPLAY><ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#i' NEXT='#0'></NODISPLAY>" +
  "<NODISPLAY NAME='i'><ACTION TYPE='ACCEPT' TASK='RETURN' VARS='v1=ab'></NODISPLAY>" +
  "<DISPLAY NAME=0>\r\nName <A TASK=GOSUB DEST='#t' RECEIVE='v1' VARS='t=$v1&q=Name'>[$v1]</A><br>\r\n" +
  "<A TASK=GO DEST='?tarnwick-part=2'>next</A>\r\n</DISPLAY>" +
  "<ENTRY NAME=\"t\" KEY=\"t\" TITLE=\"$q\">\r\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" RETVALS=\"$t\">\r\n$q\r\n</ENTRY></HDML>";
var PART2 = "<HDML version=3.0 markable=TRUE TTL=0><DISPLAY NAME=0>\r\n<ACTION TYPE=PREV TASK=PREV>\r\n" +
  "<A TASK=GOSUB METHOD='get' DEST='/f?n=$(v1:noesc)'>send</A>\r\n</DISPLAY></HDML>";

function chainMachine(withFetch) {
  var d1 = u.deckLib.parse(PART1), d2 = u.deckLib.parse(PART2), asked = [];
  var fetch = function (url) { asked.push(url); return url === '?tarnwick-part=2' ? d2 : null; };
  var m = new (require('../machine.js').Machine)(d1, {columns: 10, rows: 10, fetch: withFetch ? fetch : null});
  return {m: m, d1: d1, d2: d2, asked: asked};
}

test('a chain: the next-part link plays part 2 in the same activity, its form sends what part 1 typed, PREV goes back', function () {
  var c = chainMachine(true), m = c.m;
  u.follow(m, 'ab');
  m.press('ACCEPT', 'xy');
  var s = u.follow(m, 'next');
  assert.strictEqual(m.deck, c.d2, 'part 2 is played');
  assert.deepStrictEqual(c.asked, ['?tarnwick-part=2']);
  assert.ok(u.flat(s).indexOf('send') >= 0, 'part 2 shown: ' + u.flat(s));
  assert.strictEqual(s.view, null, 'no request screen');
  assert.strictEqual(s.requests.length, 1);
  assert.strictEqual(s.requests[0].url, '?tarnwick-part=2');
  assert.deepStrictEqual(s.vars, [['v1', 'xy']], 'the activity kept its variables');
  s = u.follow(m, 'send');
  assert.strictEqual(s.request.url, '/f?n=xy');
  assert.strictEqual(s.view, 'request', 'a request that is no part is shown as before');
  // PREV: off the request, then back into part 1.
  m.press('PREV');
  s = m.press('PREV');
  assert.strictEqual(m.deck, c.d1, 'back in part 1');
  assert.ok(u.whole(m).indexOf('next') >= 0, 'part 1 shown: ' + u.whole(m));
  assert.strictEqual(s.card, c.d1.byName['0'].index);
  // And forward again.
  u.follow(m, 'next');
  assert.strictEqual(m.deck, c.d2);
});

test('without fetch the next-part link is a request, as before', function () {
  var c = chainMachine(false), m = c.m;
  var s = u.follow(m, 'next');
  assert.strictEqual(m.deck, c.d1);
  assert.strictEqual(s.view, 'request');
  assert.strictEqual(s.request.url, '?tarnwick-part=2');
});

// A choice list cut into two parts: its last entry goes to the rest of
// the list, a card of part 2 (URL#card), in the list's activity; choosing
// there returns to the caller in part 1.
var LIST1 = "<HDML version=3.0><DISPLAY NAME=0>\r\n<A TASK=GOSUB DEST='#9' RECEIVE='v9;t9'>[$t9]</A>\r\n</DISPLAY>" +
  "<CHOICE NAME='9'>\r\n<CE TASK='RETURN' RETVALS='1;one'>one<CE TASK=GO DEST='?tarnwick-part=2#9-2'>more</CHOICE></HDML>";
var LIST2 = "<HDML version=3.0><DISPLAY NAME=0>\r\n<ACTION TYPE=PREV TASK=PREV>\r\n</DISPLAY>" +
  "<CHOICE NAME='9-2'>\r\n<CE TASK='RETURN' RETVALS='5;five'>five</CHOICE></HDML>";

test('a chain: a choice list that goes on in a card of the next part returns from there to its caller', function () {
  var d1 = u.deckLib.parse(LIST1), d2 = u.deckLib.parse(LIST2);
  var m = new (require('../machine.js').Machine)(d1, {columns: 10, rows: 10,
    fetch: function (url) { return url === '?tarnwick-part=2' ? d2 : null; }});
  var s = u.follow(m, '[');
  assert.strictEqual(m.deck, d1);
  assert.strictEqual(s.card, d1.byName['9'].index, 'the list');
  s = m.press('2');
  assert.strictEqual(m.deck, d2, 'the rest of the list is in part 2');
  assert.strictEqual(s.card, d2.byName['9-2'].index);
  assert.strictEqual(s.depth, 2, 'in the list\'s activity');
  assert.strictEqual(s.requests[s.requests.length - 1].url, '?tarnwick-part=2#9-2');
  s = m.press('1');
  assert.strictEqual(m.deck, d1, 'back in part 1');
  assert.strictEqual(s.card, d1.byName['0'].index);
  assert.deepStrictEqual(s.vars, [['t9', 'five'], ['v9', '5']]);
  // PREV from the rest of the list goes back to its first card, in part 1.
  u.follow(m, '[');
  m.press('2');
  s = m.press('PREV');
  assert.strictEqual(m.deck, d1);
  assert.strictEqual(s.card, d1.byName['9'].index);
  // A card the deck does not have stops the handset, saying so.
  var m2 = new (require('../machine.js').Machine)(d1, {columns: 10, rows: 10,
    fetch: function () { return d1; }});
  u.follow(m2, '[');
  s = m2.press('2');
  assert.ok(s.notices.indexOf('The deck of ?tarnwick-part=2 has no card #9-2') >= 0, JSON.stringify(s.notices));
});
