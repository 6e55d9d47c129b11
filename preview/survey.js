// SPDX-License-Identifier: Apache-2.0
// What a deck reaches outside itself, found without playing it: every
// request it can make (links, form submissions with their pairs, mail and
// calls) with what a browser would do differently, and every image.
'use strict';

var sjis = require('./sjis.js');
var deckLib = require('./deck.js');

var decode = sjis.decode;

// Where the pieces of a target split: the path, the query, the pairs.
function splitPairs(text) {
  return text.split('&').filter(Boolean).map(function (kv) {
    var eq = kv.indexOf('=');
    var name = eq < 0 ? kv : kv.substr(0, eq), value = eq < 0 ? '' : kv.substr(eq + 1);
    // Values written in the deck go out as they are; their escapes are
    // shown undone.  A variable stays as its name.
    return [decode(sjis.unescapeBytes(name)), decode(/\$/.test(value) ? value : sjis.unescapeBytes(value))];
  });
}

// How the handset's request differs from what a browser makes of the
// page's link (the mends of the converter's links and forms).
function differences(target) {
  var out = [];
  var path = target.replace(/[?#].*$/, ''), query = target.indexOf('?') >= 0 ? target.substr(target.indexOf('?') + 1) : '';
  if (/%26amp%3B/i.test(target)) out.push('&amp; escaped as %26amp%3B: the server sees one parameter where a browser sends two');
  if (/%25[0-9A-Fa-f]{2}/.test(target)) out.push('an escape escaped again (%25XX): the server gets the % itself');
  if (/\+/.test(path) && !/^(mailto|tel):/i.test(target)) out.push('a + in the path: a browser keeps the page\'s space or + there as %20 or +');
  if ((target.match(/\?/g) || []).length > 1) out.push('a second ?: a browser replaces a GET form action\'s own query with the form\'s pairs');
  if (/^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/]+\/.*\/\//.test(path)) out.push('// inside the path: a base joined to a reference by concatenation');
  if (/%3B|%26/i.test(query) && !/%26amp%3B/i.test(query)) out.push('an escaped & or ; in the query, where the page may have had the separator itself');
  if (/[\x00-\x20\x7f-\xff]/.test(target.replace(/\$\(?[A-Za-z0-9_]+(:[A-Za-z]+)?\)?/g, ''))) out.push('raw bytes or white space on the wire: a browser escapes them');
  return out;
}

function resolve(target, base) {
  if (!base) return null;
  try {
    return new URL(sjis.wire(target), base).href;
  } catch (e) {
    return null;
  }
}

function hostOf(url) {
  try { return new URL(url).host; } catch (e) { return null; }
}

// Every request the deck can make: [{where, card, line, type: 'http' |
// 'mail' | 'call', method, target, resolved, pairs, body, differs,
// leaves}], in deck order.  base: the page's URL, or ''.
function requests(deck, base) {
  var out = [];
  deckLib.eachTask(deck, function (task, where, card, kind, item) {
    var line = item && item.line ? item.line : card ? card.line : 0;
    var index = card ? card.index : -1;
    var type = task.TASK ? deckLib.partsText(task.TASK).toUpperCase() : task.DEST ? 'GO' : '';
    if (type === 'CALL') {
      out.push({where: where, card: index, line: line, type: 'call', target: decode(deckLib.partsText(task.NUMBER)),
                pairs: [], differs: [], leaves: 'deck'});
      return;
    }
    ['DEST', 'NEXT', 'CANCEL'].forEach(function (key) {
      if (!task[key] || (key === 'DEST' && type !== 'GO' && type !== 'GOSUB' && type !== 'RETURN' && type !== 'CANCEL')) return;
      var raw = deckLib.partsText(task[key]);
      if (raw === '' || raw[0] === '#') return;
      var r = {where: where + (key === 'DEST' ? '' : ' ' + key), card: index, line: line, target: decode(raw), raw: raw,
               wire: sjis.wire(raw), pairs: [], body: null, differs: differences(raw), leaves: 'deck'};
      if (/^mailto:/i.test(raw)) r.type = 'mail';
      else if (/^tel:/i.test(raw)) r.type = 'call';
      else {
        r.type = 'http';
        r.method = (deckLib.partsText(task.METHOD) || 'GET').toUpperCase();
        var q = raw.indexOf('?');
        if (q >= 0) r.pairs = splitPairs(raw.substr(q + 1).replace(/#.*$/, ''));
        if (r.method === 'POST') {
          r.body = task.POSTDATA ? decode(deckLib.partsText(task.POSTDATA)) : '';
          r.pairs = r.pairs.concat(splitPairs(deckLib.partsText(task.POSTDATA)));
        }
        r.resolved = resolve(raw, base);
        var absolute = /^[A-Za-z][A-Za-z0-9+.-]*:/.test(raw) || /^\/\//.test(raw);
        var host = hostOf(r.resolved || (absolute ? sjis.wire(raw) : ''));
        if (host && base && host !== hostOf(base)) r.leaves = 'site';
        else if (host && !base && absolute) r.leaves = 'site';
      }
      out.push(r);
    });
  });
  return out;
}

// What a handset makes of an image source: it shows BMP itself; GIF, JPEG
// and PNG need the gateway's or the site converter's transcoding.
function imageKind(src) {
  var path = src.replace(/[?#].*$/, '').toLowerCase();
  if (/\.bmp$/.test(path)) return {type: 'BMP', shows: true};
  var m = /\.(gif|jpe?g|png)$/.exec(path);
  if (m) return {type: m[1] === 'jpg' || m[1] === 'jpeg' ? 'JPEG' : m[1].toUpperCase(), shows: false};
  return {type: 'unknown', shows: false};
}

// Every image of the deck: [{card, line, src, raw (SRC as written), alt,
// icon, type, shows}].
function images(deck) {
  var out = [];
  deckLib.eachItem(deck, function (it, card) {
    if (it.k !== 'img') return;
    if ('ICON' in it.opts) {
      out.push({card: card.index, line: it.line, src: '', alt: decode(it.opts.ALT || ''), icon: decode(it.opts.ICON),
                type: 'icon', shows: true});
      return;
    }
    var src = it.opts.SRC || '';
    var kind = imageKind(src);
    out.push({card: card.index, line: it.line, src: decode(src), raw: src, alt: 'ALT' in it.opts ? decode(it.opts.ALT) : null,
              icon: null, type: kind.type, shows: kind.shows});
  });
  return out;
}

// --twin: the twin's answer for a target as the deck writes it (raw: its
// bytes with the references undone, as requests and images give them), or
// null; twin.links holds [value as written, class, why, image].
function twinAnswer(twin, raw, image) {
  if (!twin) return null;
  for (var i = 0; i < twin.links.length; i++) {
    var l = twin.links[i];
    var value = l[0].replace(/&(amp|lt|gt|dol);/g, function (m, n) { return {amp: '&', lt: '<', gt: '>', dol: '$'}[n]; });
    if (value === raw && !!l[3] === !!image) return {what: l[1], why: l[2], broken: twinBroken(l[1])};
  }
  return null;
}

// Whether the twin's answer of that class is one a handset cannot use
// (tarnwick-site's broken links).
function twinBroken(what) { return ['deck', 'image', 'external', 'dynamic'].indexOf(what) < 0; }

// The page's links in one of its lines (text: the line decoded): [{start,
// end, href}] from each <a ...> with an href to just after its </a> (or
// the line's end), in order.  In-page links (href="#...") are left out:
// the converter drops them.
function pageLinks(text) {
  var out = [];
  var re = /<a\s[^>]*?\bhref\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]*))[^>]*>/gi, m;
  while ((m = re.exec(text))) {
    var href = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4];
    var close = text.slice(re.lastIndex).search(/<\/a\s*>/i);
    var end = close < 0 ? text.length : re.lastIndex + close + text.slice(re.lastIndex + close).indexOf('>') + 1;
    if (href.trim()[0] === '#') continue;
    out.push({start: m.index, end: end, href: href});
  }
  return out;
}

// The deck's links in one of its lines: [{start, end}] from each <A ...>
// to just after its </A> (or the line's end), in order.
function deckLinks(text) {
  var out = [], re = /<a[\s>]/gi, m;
  while ((m = re.exec(text))) {
    var close = text.slice(m.index).search(/<\/a\s*>/i);
    out.push({start: m.index, end: close < 0 ? text.length : m.index + close + text.slice(m.index + close).indexOf('>') + 1});
  }
  return out;
}

// A page href as the converter writes it into a DEST, near enough to
// tell links apart: no fragment, &amp; undone, spaces escaped, .html and
// .htm in small letters given the HDML endings when no query follows.
function asDest(href) {
  var h = href.trim().replace(/#.*$/, '').replace(/&amp;/g, '&').replace(/ /g, '%20');
  return /\?/.test(h) ? h : h.replace(/\.html$/, '.hdml').replace(/\.htm$/, '.hdm');
}

// The columns [start, end) of a page line that a deck link came from, or
// null when they cannot be told: the line's links are taken in order when
// the deck has as many links from the line (ordinal: the link's place among
// them), else the one whose href the converter writes as dest.
function linkColumns(text, ordinal, count, dest) {
  var links = pageLinks(text);
  if (links.length === count && ordinal < count) return {start: links[ordinal].start, end: links[ordinal].end};
  var same = links.filter(function (l) { return asDest(l.href) === dest; });
  return same.length === 1 ? {start: same[0].start, end: same[0].end} : null;
}

module.exports = {requests: requests, images: images, imageKind: imageKind, differences: differences, resolve: resolve,
                  twinAnswer: twinAnswer, twinBroken: twinBroken, pageLinks: pageLinks, linkColumns: linkColumns,
                  deckLinks: deckLinks};
