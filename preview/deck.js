// SPDX-License-Identifier: Apache-2.0
// Reading a deck: the bytes of an HDML deck become an immutable value of
// cards, their items and tasks, with every notice about what the player
// does not understand, and the checks over the whole deck (warnings).
'use strict';

var sjis = require('./sjis.js');

var decode = sjis.decode, isLead = sjis.isLead;

// Options each element understands; anything else is refused.
var TASK_OPTIONS = ['TASK', 'DEST', 'VARS', 'RECEIVE', 'RETVALS', 'NEXT', 'CANCEL', 'FRIEND',
                    'SENDREFERER', 'CLEAR', 'NUMBER', 'METHOD', 'POSTDATA', 'ACCEPTCHARSET',
                    'ENCTYPE'];
var CARD_OPTIONS = ['NAME', 'TITLE', 'BOOKMARK', 'MARKABLE'];
var KNOWN = {
  hdml: ['VERSION', 'TTL', 'MARKABLE', 'PUBLIC', 'ACCESSDOMAIN', 'ACCESSPATH'],
  display: CARD_OPTIONS,
  nodisplay: CARD_OPTIONS,
  entry: CARD_OPTIONS.concat(['KEY', 'DEFAULT', 'FORMAT', 'EMPTYOK', 'NOECHO']),
  choice: CARD_OPTIONS.concat(['KEY', 'IKEY', 'DEFAULT', 'IDEFAULT', 'METHOD']),
  action: ['TYPE', 'LABEL', 'IMAGE'].concat(TASK_OPTIONS),
  a: ['LABEL', 'ACCESSKEY', 'IMAGE'].concat(TASK_OPTIONS),
  ce: ['VALUE', 'LABEL', 'IMAGE', 'ACCESSKEY'].concat(TASK_OPTIONS),
  img: ['SRC', 'ALT', 'ICON', 'WIDTH', 'HEIGHT', 'ALIGN'],
  br: [], center: [], right: [], tab: [], line: [], wrap: []
};
var TASKS = ['GO', 'GOSUB', 'RETURN', 'CANCEL', 'PREV', 'CALL', 'NOOP'];
var ACTION_TYPES = ['ACCEPT', 'HELP', 'PREV', 'SOFT1', 'SOFT2', 'SEND', 'DELETE'];
var ENTITIES = {gt: '>', lt: '<', amp: '&', dol: '$', nbsp: '\u00a0', quot: '"'};

// A card as notices name it: #name, or its place for an unnamed card.
function cardLabel(card) { return card.name !== null ? '#' + decode(card.name) : 'card ' + (card.index + 1); }

// Parses text or an option value into parts: {lit: bytes} and
// {ref: name, conv: ''|'esc'|'noesc'}.  '&nbsp;' becomes U+00A0 in a part
// of its own ({nbsp: true}), as no Shift_JIS byte stands for it.
function parseValue(s, where, notice) {
  var parts = [];
  var lit = '';
  function flush() { if (lit) parts.push({lit: lit}); lit = ''; }
  for (var i = 0; i < s.length; i++) {
    var c = s[i], b = s.charCodeAt(i);
    if (isLead(b) && i + 1 < s.length) { lit += s.substr(i, 2); i++; continue; }
    if (c === '&') {
      // A reference; a bare '&' (as in VARS lists and queries) is itself.
      var m = /^&(#[^;&\s<>'"]{0,8}|[A-Za-z][A-Za-z0-9]{0,9});/.exec(s.substr(i, 14));
      if (m && /^#[0-9A-Fa-f]{2}$/.test(m[1])) { lit += String.fromCharCode(parseInt(m[1].substr(1), 16)); i += m[0].length - 1; continue; }
      if (m && m[1] === 'nbsp') { flush(); parts.push({nbsp: true}); i += m[0].length - 1; continue; }
      if (m && m[1] in ENTITIES && m[1] !== 'quot') { lit += ENTITIES[m[1]]; i += m[0].length - 1; continue; }
      if (m) notice('Character reference ' + decode(m[0]) + ' (' + where + ') is not one of HDML\'s; shown as written');
      lit += c;
      continue;
    }
    if (c === '$') {
      var v = /^\$\(([A-Za-z0-9_]+)(?::([A-Za-z]+))?\)/.exec(s.substr(i));
      if (v) {
        var conv = (v[2] || '').toLowerCase();
        if (conv !== '' && conv !== 'esc' && conv !== 'noesc') {
          notice('Variable conversion $(' + v[1] + ':' + v[2] + ') (' + where + ') is not understood; the value is used unchanged');
          conv = 'noesc';
        }
        flush();
        parts.push({ref: v[1], conv: conv});
        i += v[0].length - 1;
        continue;
      }
      v = /^\$([A-Za-z0-9_]+)/.exec(s.substr(i));
      if (v) { flush(); parts.push({ref: v[1], conv: ''}); i += v[0].length - 1; continue; }
      notice('A $ that starts no variable (' + where + '); shown as written');
      lit += c;
      continue;
    }
    lit += c;
  }
  flush();
  return parts;
}

// Splits the deck into text and tags ({tag, end, opts, order, line}); line:
// the deck line (from 1) the token starts on.
function tokenize(s, notice) {
  var tokens = [];
  var i = 0, line = 1, counted = 0;
  function lineAt(pos) {
    for (; counted < pos; counted++) if (s.charCodeAt(counted) === 10) line++;
    return line;
  }
  while (i < s.length) {
    var lt = s.indexOf('<', i);
    if (lt < 0) lt = s.length;
    if (lt > i) tokens.push({text: s.substring(i, lt), line: lineAt(i)});
    if (lt >= s.length) break;
    if (s.substr(lt, 4) === '<' + '!--') { // a comment (split so that the page's script holds no comment opener)
      var endc = s.indexOf('-->', lt + 4);
      i = endc < 0 ? s.length : endc + 3;
      continue;
    }
    var j = lt + 1, end = false;
    if (s[j] === '/') { end = true; j++; }
    var nm = /^[A-Za-z][A-Za-z0-9]*/.exec(s.substr(j, 20));
    if (!nm) {
      notice('A "<" that starts no tag; shown as written');
      tokens.push({text: '<', line: lineAt(lt)});
      i = lt + 1;
      continue;
    }
    j += nm[0].length;
    var opts = {}, order = [];
    for (;;) {
      while (j < s.length && /\s/.test(s[j])) j++;
      if (j >= s.length) { notice('The deck ends inside a tag'); break; }
      if (s[j] === '>') { j++; break; }
      var key = /^[A-Za-z][A-Za-z0-9_-]*/.exec(s.substr(j, 40));
      if (!key) { notice('Unreadable option in <' + nm[0] + '>'); j++; continue; }
      j += key[0].length;
      var value = '';
      while (j < s.length && /\s/.test(s[j])) j++;
      if (s[j] === '=') {
        j++;
        while (j < s.length && /\s/.test(s[j])) j++;
        if (s[j] === '"' || s[j] === "'") {
          var q = s.indexOf(s[j], j + 1);
          if (q < 0) { notice('Unclosed quote in <' + nm[0] + '>'); q = s.length; }
          value = s.substring(j + 1, q);
          j = q + 1;
        } else {
          var k = j;
          while (k < s.length && !/[\s>]/.test(s[k])) k++;
          value = s.substring(j, k);
          j = k;
        }
      }
      opts[key[0].toUpperCase()] = value;
      order.push(key[0].toUpperCase());
    }
    tokens.push({tag: nm[0].toLowerCase(), end: end, opts: opts, order: order, line: lineAt(lt), endLine: lineAt(j - 1)});
    i = j;
  }
  return tokens;
}

function freeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    Object.keys(value).forEach(function (k) { freeze(value[k]); });
  }
  return value;
}

// The deck: {version, actions, cards, byName, notices, lines}, frozen.  A
// card: {kind, index, name, opts, parts, actions, body, ces, line,
// endLine}; body items: {k: 'text', parts} {k: 'a', task, body, line}
// {k: 'img', opts, line} {k: 'br'} {k: 'align', v} {k: 'mode', v}
// {k: 'tab'}; a task: option name -> parts.
function parse(raw) {
  var notices = [];
  function notice(text) { if (notices.indexOf(text) < 0) notices.push(text); }
  function checkOptions(tok, where) {
    var known = KNOWN[tok.tag];
    tok.order.forEach(function (key) {
      if (known.indexOf(key) < 0) notice('Option ' + key + ' of <' + tok.tag.toUpperCase() + '> (' + where + ') is not understood; ignored');
    });
    if ('TASK' in tok.opts && TASKS.indexOf(tok.opts.TASK.toUpperCase()) < 0)
      notice('Task ' + tok.opts.TASK + ' (' + where + ') is not understood; it does nothing');
  }
  function taskOf(tok, where) {
    var t = {};
    for (var key in tok.opts) t[key] = parseValue(tok.opts[key], where + ' ' + key, notice);
    return t;
  }
  var deck = {actions: {}, cards: [], byName: {}, version: null, notices: notices,
              lines: raw.split('\n').length};
  var tokens = tokenize(raw, notice);
  var card = null, link = null, ce = null, sawHdml = false, sawEnd = false;
  function target() { return ce ? ce.body : link ? link.body : card.body; }
  tokens.forEach(function (tok) {
    if ('text' in tok) {
      if (card && card.kind !== 'nodisplay') {
        if (card.kind === 'choice' && !ce && card.ces.length) return;
        target().push({k: 'text', parts: parseValue(tok.text, card ? cardLabel(card) : 'deck', notice)});
      } else if (/\S/.test(tok.text)) {
        notice('Text outside a card' + (card ? ' (' + cardLabel(card) + ')' : '') + ' is not shown: ' + decode(tok.text).trim().slice(0, 30));
      }
      return;
    }
    var tag = tok.tag;
    var where = card ? cardLabel(card) : 'deck';
    if (!(tag in KNOWN) && tag !== 'ce') {
      notice('Element <' + (tok.end ? '/' : '') + tag.toUpperCase() + '> (' + where + ') is not understood; skipped');
      return;
    }
    if (tag === 'hdml') {
      if (tok.end) { sawEnd = true; return; }
      sawHdml = true;
      checkOptions(tok, where);
      deck.version = tok.opts.VERSION || null;
      if (deck.version !== '3.0') notice('The deck is HDML version ' + (deck.version || '(none)') + '; the player plays 3.0');
      return;
    }
    if (!sawHdml) notice('The deck does not start with <HDML>');
    if (tag === 'display' || tag === 'nodisplay' || tag === 'choice' || tag === 'entry') {
      if (tok.end) {
        if (!card || card.kind !== tag) notice('</' + tag.toUpperCase() + '> closes no open card');
        else card.endLine = tok.endLine;
        card = link = ce = null;
        return;
      }
      if (card) notice('Card ' + cardLabel(card) + ' has no end tag');
      card = {kind: tag, index: deck.cards.length, name: 'NAME' in tok.opts ? tok.opts.NAME : null,
              opts: tok.opts, actions: {}, body: [], ces: [], parts: {}, line: tok.line, endLine: tok.endLine};
      checkOptions(tok, cardLabel(card));
      ['TITLE', 'DEFAULT', 'KEY', 'IKEY', 'FORMAT', 'IDEFAULT'].forEach(function (k) {
        if (k in tok.opts) card.parts[k] = parseValue(tok.opts[k], cardLabel(card) + ' ' + k, notice);
      });
      if (card.name !== null) {
        if (card.name in deck.byName) notice('Two cards are named ' + cardLabel(card));
        else deck.byName[card.name] = card;
      }
      link = ce = null;
      deck.cards.push(card);
      return;
    }
    if (card) card.endLine = tok.endLine;
    if (tag === 'action') {
      checkOptions(tok, where);
      var type = (tok.opts.TYPE || '').toUpperCase();
      if (ACTION_TYPES.indexOf(type) < 0) { notice('Action type ' + (tok.opts.TYPE || '(none)') + ' (' + where + ') is not understood'); return; }
      var act = taskOf(tok, where + ' ' + type);
      (card ? card.actions : deck.actions)[type] = act;
      return;
    }
    if (!card) { notice('<' + tag.toUpperCase() + '> outside a card is skipped'); return; }
    if (tag === 'ce') {
      if (card.kind !== 'choice') { notice('<CE> outside a CHOICE card (' + where + ') is skipped'); return; }
      if (tok.end) { ce = null; return; }
      checkOptions(tok, where);
      ce = {task: taskOf(tok, where + ' CE'), body: [], line: tok.line};
      card.ces.push(ce);
      return;
    }
    if (card.kind === 'nodisplay') { notice('<' + tag.toUpperCase() + '> in a NODISPLAY card (' + where + ') is not shown'); return; }
    if (tag === 'a') {
      if (tok.end) { link = null; return; }
      if (link) notice('A link starts inside a link (' + where + '); the first link ends there');
      checkOptions(tok, where);
      link = {k: 'a', task: taskOf(tok, where + ' A'), body: [], line: tok.line};
      (ce ? ce.body : card.body).push(link);
      return;
    }
    if (tok.end) {
      if (KNOWN[tag].length === 0 && tag !== 'br') return; // </CENTER>, </RIGHT>, </LINE>, </WRAP>
      notice('</' + tag.toUpperCase() + '> (' + where + ') is not understood; skipped');
      return;
    }
    checkOptions(tok, where);
    if (tag === 'img') target().push({k: 'img', opts: tok.opts, line: tok.line});
    else if (tag === 'br') target().push({k: 'br'});
    else if (tag === 'center' || tag === 'right') target().push({k: 'align', v: tag});
    else if (tag === 'line' || tag === 'wrap') target().push({k: 'mode', v: tag});
    else if (tag === 'tab') target().push({k: 'tab'});
  });
  if (card) notice('Card ' + cardLabel(card) + ' has no end tag');
  if (!sawEnd) notice('The deck does not end with </HDML>');
  if (deck.cards.length === 0) notice('The deck has no card');
  return freeze(deck);
}

// -------------------------------------------------------------------------
// Walking a deck.

// Calls fn(task, where, card, kind) for every task of the deck: kind is
// 'action', 'link' or 'ce'.
function eachTask(deck, fn) {
  for (var key in deck.actions) fn(deck.actions[key], 'deck ' + key, null, 'action');
  deck.cards.forEach(function (card) {
    for (var key in card.actions) fn(card.actions[key], cardLabel(card) + ' ' + key, card, 'action');
    function walk(items) {
      items.forEach(function (it) { if (it.k === 'a') { fn(it.task, cardLabel(card) + ' link', card, 'link', it); walk(it.body); } });
    }
    walk(card.body);
    card.ces.forEach(function (ce) { fn(ce.task, cardLabel(card) + ' CE', card, 'ce', ce); walk(ce.body); });
  });
}

// Calls fn(item, card) for every body item of every card, links' and
// entries' contents included.
function eachItem(deck, fn) {
  deck.cards.forEach(function (card) {
    function walk(items) { items.forEach(function (it) { fn(it, card); if (it.body) walk(it.body); }); }
    walk(card.body);
    card.ces.forEach(function (ce) { walk(ce.body); });
  });
}

function partsText(parts) {
  return (parts || []).map(function (p) {
    return p.lit !== undefined ? p.lit : p.nbsp ? ' ' : '$' + (p.conv ? '(' + p.ref + ':' + p.conv + ')' : p.ref);
  }).join('');
}

function literal(parts) {
  return (parts || []).every(function (p) { return p.lit !== undefined; }) ? partsText(parts) : null;
}

// Splits parts at a separator found in literal parts.
function splitParts(parts, sep) {
  var out = [[]];
  (parts || []).forEach(function (p) {
    if (p.lit === undefined) { out[out.length - 1].push(p); return; }
    var pieces = p.lit.split(sep);
    pieces.forEach(function (piece, i) {
      if (i > 0) out.push([]);
      if (piece) out[out.length - 1].push({lit: piece});
    });
  });
  return out;
}

// The checks over the whole deck: links to missing cards, variables read
// but never set, labels longer than a soft key shows.
function analyse(deck) {
  var warnings = [];
  var setNames = {}, setPrefixes = [], values = {};
  function addValue(name, v) { (values[name] = values[name] || {})[v] = true; }
  function setsName(parts) {
    if (!parts) return;
    if (parts.length && parts[0].lit !== undefined && parts.length > 1) setPrefixes.push(parts[0].lit);
    else if (parts.length === 1 && parts[0].lit !== undefined) setNames[parts[0].lit] = true;
  }
  var retvals = [];
  eachTask(deck, function (task, where, card) {
    splitParts(task.VARS, '&').forEach(function (assign) {
      if (!assign.length) return;
      var kv = splitParts(assign, '=');
      setsName(kv[0]);
      var name = literal(kv[0]), value = literal(kv.slice(1).reduce(function (a, b) { return a.concat(b); }, []));
      if (name !== null && value !== null) addValue(name, sjis.unescapeBytes(value));
    });
    if (task.RECEIVE) splitParts(task.RECEIVE, ';').forEach(function (slot) { setsName(slot); });
    if (task.RETVALS && card) retvals.push({card: card, values: splitParts(task.RETVALS, ';').map(literal)});
  });
  deck.cards.forEach(function (card) {
    ['KEY', 'IKEY'].forEach(function (k) { if (card.parts[k]) setsName(card.parts[k]); });
  });
  // What a RETURN hands to each slot of a RECEIVE: the cards a destination
  // can name are its literal start, or a card name that begins with it when
  // variables follow.
  function reaches(parts, card) {
    if (!parts || !parts.length || parts[0].lit === undefined || parts[0].lit[0] !== '#') return false;
    var whole = literal(parts);
    if (whole !== null) return whole.substr(1) === card.name;
    return card.name !== null && card.name.indexOf(parts[0].lit.substr(1)) === 0;
  }
  eachTask(deck, function (task) {
    if (!task.RECEIVE) return;
    splitParts(task.RECEIVE, ';').forEach(function (slot, i) {
      var name = literal(slot);
      if (!name) return;
      retvals.forEach(function (r) {
        if (reaches(task.DEST, r.card) && i < r.values.length && r.values[i] !== null) addValue(name, sjis.unescapeBytes(r.values[i]));
      });
    });
  });
  function isSet(name) {
    return name in setNames || setPrefixes.some(function (p) { return name.indexOf(p) === 0; });
  }
  var reads = {};
  function readsIn(parts, where) {
    (parts || []).forEach(function (p) { if (p.ref && !(p.ref in reads)) reads[p.ref] = where; });
  }
  function readsItems(items, where) {
    items.forEach(function (it) {
      if (it.k === 'text') readsIn(it.parts, where);
      if (it.k === 'a') readsItems(it.body, where);
    });
  }
  eachTask(deck, function (task, where) { for (var key in task) readsIn(task[key], where); });
  deck.cards.forEach(function (card) {
    for (var key in card.parts) readsIn(card.parts[key], cardLabel(card));
    readsItems(card.body, cardLabel(card));
    card.ces.forEach(function (ce) { readsItems(ce.body, cardLabel(card)); });
  });
  Object.keys(reads).forEach(function (name) {
    if (!isSet(name)) warnings.push('Variable ' + name + ' is read (' + reads[name] + ') but never set');
  });
  // Destinations: every value their variables can hold.
  eachTask(deck, function (task, where) {
    ['DEST', 'NEXT', 'CANCEL'].forEach(function (key) {
      var parts = task[key];
      if (!parts || !parts.length || parts[0].lit === undefined || parts[0].lit[0] !== '#') return;
      var names = [''];
      parts.forEach(function (p) {
        var options = p.lit !== undefined ? [p.lit] : [''].concat(Object.keys(values[p.ref] || {}));
        var next = [];
        names.forEach(function (n) { options.forEach(function (o) { if (next.length < 256) next.push(n + o); }); });
        names = next;
      });
      names.forEach(function (n) {
        var name = n.substr(1);
        if (!(name in deck.byName))
          warnings.push('Link to card #' + decode(name) + ', which the deck does not have (' + where + ' ' + key + (literal(parts) === null ? ' = ' + decode(partsText(parts)) : '') + ')');
      });
    });
    // A soft key shows five characters of its label.
    if (task.LABEL) {
      var label = literal(task.LABEL);
      var shown = label === null ? partsText(task.LABEL) : label;
      if (sjis.chars(shown).length > 5)
        warnings.push('LABEL ' + decode(shown) + ' (' + where + ') is over five characters; a handset may cut it');
    }
  });
  return warnings.filter(function (w, i) { return warnings.indexOf(w) === i; });
}

module.exports = {parse: parse, analyse: analyse, cardLabel: cardLabel, eachTask: eachTask, eachItem: eachItem,
                  partsText: partsText, literal: literal, splitParts: splitParts, parseValue: parseValue};
