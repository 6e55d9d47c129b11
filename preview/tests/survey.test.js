// SPDX-License-Identifier: Apache-2.0
// Where a deck's requests go and which images it links.
'use strict';

var test = require('node:test');
var assert = require('node:assert');
var u = require('./util.js');

var survey = require('../survey.js');
var deckLib = require('../deck.js');

function deck(file) { return deckLib.parse(u.bytes(file)); }

test('requests: links, form submissions with their pairs, mail and calls', function () {
  var q = survey.requests(deck('examples/questionnaire.hdml'), '');
  assert.strictEqual(q.length, 1);
  assert.strictEqual(q[0].method, 'POST');
  assert.strictEqual(q[0].target, 'http://enq.example.jp/enq.cgi');
  assert.deepStrictEqual(q[0].pairs.map(function (p) { return p[0]; }),
                         ['$(e1:noesc)$(e2:noesc)$(e3:noesc)$(e4:noesc)age', 'msg', 'send']);
  assert.deepStrictEqual(q[0].pairs[2], ['send', '送信']);
  var news = survey.requests(deck('examples/news.hdml'), '');
  assert.ok(news.some(function (r) { return r.type === 'mail' && /desk@example.jp/.test(r.target); }));
  assert.ok(news.some(function (r) { return r.type === 'call' && r.target === '0312345678'; }));
});

test('requests: resolved against the page URL, leaving the site, read differently by a browser', function () {
  var list = survey.requests(deck('examples/sample.hdml'), 'http://m.example.jp/top/index.html');
  var newsLink = list.filter(function (r) { return r.target === 'news.hdml'; })[0];
  assert.strictEqual(newsLink.resolved, 'http://m.example.jp/top/news.hdml');
  assert.strictEqual(newsLink.leaves, 'deck');
  var keys = survey.requests(deck('preview/decks/keys.hdml'), 'http://m.example.jp/');
  var raw = keys.filter(function (r) { return /特/.test(r.target); })[0];
  assert.ok(raw.differs.some(function (d) { return /raw bytes/.test(d); }));
  assert.strictEqual(raw.resolved, 'http://x.example/%93%C1.hdml');
  assert.strictEqual(raw.leaves, 'site');
  var amp = keys.filter(function (r) { return /a\.cgi/.test(r.target); })[0];
  assert.ok(amp.differs.some(function (d) { return /%26amp%3B/.test(d); }));
  var cases = [['http://h.jp/a+b/c', /\+ in the path/], ['x.cgi?a=1?b=2', /second \?/], ['http://h.jp/base//img.example.jp/x', /concatenation/],
               ['http://h.jp/%2520', /escaped again/], ['http://h.jp/a?b=c&d=e', null]];
  cases.forEach(function (c) {
    var d = survey.differences(c[0]);
    if (c[1]) assert.ok(d.some(function (x) { return c[1].test(x); }), c[0] + ': ' + d.join('; '));
    else assert.deepStrictEqual(d, [], c[0]);
  });
});

test('images: BMP shows, GIF, JPEG and PNG need transcoding, icons are built in', function () {
  var list = survey.images(deck('tests/pages/image_gif_endings.hdml'));
  assert.deepStrictEqual(list.map(function (i) { return [i.src, i.alt, i.type, i.shows]; }),
                         [['a.bmp', 'A', 'BMP', true], ['a.GIF', null, 'GIF', false], ['a.gi', null, 'unknown', false],
                          ['.gif', null, 'GIF', false]]);
  var kinds = [['x.jpg?v=2', 'JPEG', false], ['X.PNG', 'PNG', false], ['a/b.bmp#f', 'BMP', true], ['a.jpeg', 'JPEG', false]];
  kinds.forEach(function (k) { assert.deepStrictEqual(survey.imageKind(k[0]), {type: k[1], shows: k[2]}, k[0]); });
  var icons = survey.images(deck('examples/news.icons.hdml'));
  assert.ok(icons.length > 0 && icons.every(function (i) { return i.type === 'icon' || i.type === 'GIF' || i.type === 'BMP'; }));
});

test('twin answers: found by the target as the deck writes it, links and images apart, broken classes', function () {
  var twin = {dst: 'dst', page: 'shop/item.html', links: [
    ['../index.hdml', 'deck', '', 0],
    ['item.hdml?a=1&amp;b=2', 'deck', '', 0],
    ['../docs/a.pdf', 'file-a-handset-cannot-show', 'docs/a.pdf is a PDF document: a handset cannot show it', 0],
    ['../img/a.bmp', 'image', '', 1],
    ['../img/a.bmp', 'missing', 'the twin has no img/a.bmp', 0],
    ['cart.php', 'dynamic', 'shop/cart.php is a program of the origin', 0],
  ]};
  var cases = [
    // raw target, image, class, broken
    ['../index.hdml', false, 'deck', false],
    ['item.hdml?a=1&b=2', false, 'deck', false],
    ['../docs/a.pdf', false, 'file-a-handset-cannot-show', true],
    ['../img/a.bmp', true, 'image', false],
    ['../img/a.bmp', false, 'missing', true],
    ['cart.php', false, 'dynamic', false],
    ['../index.hdml', true, null, null],
    ['other.hdml', false, null, null],
  ];
  cases.forEach(function (c) {
    var a = survey.twinAnswer(twin, c[0], c[1]);
    assert.strictEqual(a ? a.what : null, c[2], c[0]);
    if (a) assert.strictEqual(a.broken, c[3], c[0]);
  });
  assert.strictEqual(survey.twinAnswer(null, '../index.hdml', false), null, 'no twin, no answer');
  ['missing', 'folder-without-index', 'not-an-image', 'file-a-handset-cannot-show', 'above-the-top',
   'outside-the-sub-path'].forEach(function (w) { assert.ok(survey.twinBroken(w), w); });
  ['deck', 'image', 'external', 'dynamic'].forEach(function (w) { assert.ok(!survey.twinBroken(w), w); });
  // A request's raw target is what the twin's list is matched against.
  var d = deckLib.parse('<HDML VERSION=3.0><DISPLAY><A TASK=GO DEST="item.hdml?a=1&amp;b=2">x</A></DISPLAY></HDML>');
  var r = survey.requests(d, '');
  assert.strictEqual(r[0].raw, 'item.hdml?a=1&b=2');
  assert.strictEqual(survey.twinAnswer(twin, r[0].raw, false).what, 'deck');
});

test('a link\'s columns on its page line: by order when the counts agree, else by its href as a DEST', function () {
  var line = '<p>shop</p><a href="#top">top</a><A HREF=\'item.html?id=1&amp;c=2\'>one</A> <a name=x>x</a>' +
             '<a class=k href=list.html accesskey=1>list</a><a href="my page.htm">sp</a><a href=last.html>unclosed';
  var links = survey.pageLinks(line).map(function (l) { return line.slice(l.start, l.end); });
  assert.deepStrictEqual(links, ['<A HREF=\'item.html?id=1&amp;c=2\'>one</A>', '<a class=k href=list.html accesskey=1>list</a>',
                                 '<a href="my page.htm">sp</a>', '<a href=last.html>unclosed'],
                         'in-page links and anchors without href are left out, an unclosed one runs to the end');
  var cases = [
    // ordinal, links the deck has from the line, DEST, the link found (null: none)
    [0, 4, '', 0], [2, 4, 'whatever', 2], [3, 4, '', 3],
    [0, 3, 'item.html?id=1&c=2', 0],   // a query keeps .html
    [0, 2, 'list.hdml', 1],
    [0, 5, 'my%20page.hdm', 2],
    [1, 3, 'last.hdml', 3],
    [0, 3, 'nowhere.hdml', null],
    [4, 4, 'list.hdml', 1],            // past the line's links: by DEST
  ];
  cases.forEach(function (c) {
    var at = survey.linkColumns(line, c[0], c[1], c[2]);
    assert.strictEqual(at ? line.slice(at.start, at.end) : null, c[3] === null ? null : links[c[3]], c.join(' '));
  });
  // Two links to one target: not told apart by DEST.
  assert.strictEqual(survey.linkColumns('<a href=a.html>1</a><a href=a.html>2</a>', 0, 1, 'a.hdml'), null);
});

test('a deck line\'s links: each <A> to its </A>, in order', function () {
  var line = "<a task=go dest='a.hdml'>1</a><A TASK=GO DEST='#c'>2</A><IMG SRC='x.bmp'><ACTION TYPE=ACCEPT TASK=GO DEST=b>" +
             "<a task=gosub dest='c.hdml'>3";
  assert.deepStrictEqual(survey.deckLinks(line).map(function (l) { return line.slice(l.start, l.end); }),
                         ["<a task=go dest='a.hdml'>1</a>", "<A TASK=GO DEST='#c'>2</A>", "<a task=gosub dest='c.hdml'>3"]);
});
