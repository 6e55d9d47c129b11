// SPDX-License-Identifier: Apache-2.0
// The handset's machine: activities, their variables and card histories,
// tasks, and the keys.  press(key) plays a key and returns the screen
// model; nothing here touches a page.
'use strict';

var sjis = require('./sjis.js');
var deckLib = require('./deck.js');
var layout = require('./layout.js');

var decode = sjis.decode, cardLabel = deckLib.cardLabel;

// An activity: its variables, its cards (history) and, for a nested one,
// what its GOSUB asked for.
function Activity(caller, gosub) {
  this.vars = {};
  this.history = []; // {card, focus, scroll, follow, entry}
  this.caller = caller;
  this.gosub = gosub || null;
}

// FORMAT: the typed value must match it (A a N X x M m, *f and nf).  Returns
// true, false, or null for a format the player does not understand.
function formatMatches(format, value) {
  var classes = {A: /[^a-z0-9]/, a: /[^A-Z0-9]/, N: /[0-9]/, X: /[^a-z]/, x: /[^A-Z]/, M: /[\s\S]/, m: /[\s\S]/};
  var chars = Array.from(value), pos = 0;
  for (var i = 0; i < format.length; i++) {
    var f = format[i], min = 1, max = 1;
    if (f === '*') { min = 0; max = Infinity; f = format[++i]; }
    else if (/[1-9]/.test(f)) { min = 0; max = +f; f = format[++i]; }
    else if (f === '\\') {
      if (chars[pos] !== format[++i]) return false;
      pos++;
      continue;
    }
    if (!(f in classes)) return null;
    var n = 0;
    while (n < max && pos < chars.length && classes[f].test(chars[pos])) { n++; pos++; }
    if (n < min) return false;
  }
  return pos === chars.length;
}

// Orders names as people count: v3 before v10.
function naturalCompare(a, b) {
  var re = /(\d+)|(\D+)/g;
  var pa = a.match(re) || [], pb = b.match(re) || [];
  for (var i = 0; i < Math.min(pa.length, pb.length); i++) {
    var x = pa[i], y = pb[i];
    if (/^\d/.test(x) && /^\d/.test(y)) {
      if (+x !== +y) return +x - +y;
      if (x.length !== y.length) return x.length - y.length;
    } else if (x !== y) return x < y ? -1 : 1;
  }
  return pa.length - pb.length;
}

// config: {columns, rows, icons, pictures (see layout.layoutItems), fetch}.
// fetch(url), when given, is asked for the deck a GET of url brings: a
// parsed deck, which the handset then plays in the same activity (the
// next part of a chain), or null for a request that leaves the preview.
function Machine(deck, config) {
  this.deck = deck;
  this.fetch = config.fetch || null;
  this.columns = config.columns;
  this.rows = config.rows;
  this.icons = config.icons || {};
  this.pictures = config.pictures || {};
  this.notices = deck.notices.slice();
  this.activity = new Activity(null);
  this.view = null;       // what covers the card: {kind: 'request'|'message', title, lines|request}
  this.viewScroll = 0;
  this.steps = 0;         // tasks run since the last key
  this.entryError = null;
  this.requests = [];     // every request made, the last one last
  if (deck.cards.length) this.enter(deck.cards[0]);
  else this.halt('The deck has no card');
}

var M = Machine.prototype;

M.notice = function (text) { if (this.notices.indexOf(text) < 0) this.notices.push(text); };

M.cur = function () { var h = this.activity.history; return h.length ? h[h.length - 1] : null; };

// Fills in variables; url: the option is URL-valued (values escaped unless
// :noesc).
M.subst = function (parts, url, vars) {
  vars = vars || this.activity.vars;
  var out = '';
  (parts || []).forEach(function (p) {
    if (p.lit !== undefined) out += p.lit;
    else if (p.nbsp) out += ' ';
    else {
      var v = vars[p.ref] || '';
      var esc = p.conv === 'esc' || (p.conv === '' && url);
      out += esc ? sjis.escapeBytes(v) : v;
    }
  });
  return out;
};

M.opt = function (task, key) { return task[key] ? this.subst(task[key], false) : ''; };
M.isTrue = function (task, key) { return !!task[key] && this.subst(task[key], false).toUpperCase() === 'TRUE'; };

// VARS=name=value&...: the pairs, values unescaped; the values' variables
// are those of vars (the activity in force unless given).
M.parseVars = function (task, vars) {
  if (!task.VARS) return [];
  return this.subst(task.VARS, true, vars).split('&').filter(Boolean).map(function (pair) {
    var eq = pair.indexOf('=');
    return eq < 0 ? [pair, ''] : [pair.substr(0, eq), sjis.unescapeBytes(pair.substr(eq + 1))];
  });
};

function setVars(pairs, vars) { pairs.forEach(function (p) { vars[p[0]] = p[1]; }); }

M.findCard = function (dest) {
  var name = dest.substr(1);
  if (Object.prototype.hasOwnProperty.call(this.deck.byName, name)) return this.deck.byName[name];
  this.halt('The deck has no card #' + decode(name) + ' (link to ' + decode(dest) + ')');
  return null;
};

M.halt = function (text) {
  this.notice(text);
  this.view = {kind: 'message', title: 'Stopped', lines: [text]};
};

// The text a card's entry opens with: the KEY variable when it holds a
// value, else DEFAULT.
M.entryValue = function (card) {
  var key = card.parts.KEY ? this.subst(card.parts.KEY, false) : '';
  var value = key && this.activity.vars[key] ? this.activity.vars[key]
            : card.parts.DEFAULT ? this.subst(card.parts.DEFAULT, false) : '';
  return decode(value);
};

// Shows the card, entered going forward.
M.enter = function (card) {
  if (++this.steps > 200) { this.halt('More than 200 steps without a key: the deck loops'); return; }
  var top = {card: card, focus: 0, scroll: 0, follow: false, entry: null, deck: this.deck};
  this.activity.history.push(top);
  this.view = null;
  var self = this;
  if (card.kind === 'nodisplay') {
    var accept = card.actions.ACCEPT || this.deck.actions.ACCEPT;
    if (accept) this.runTask(accept);
    else this.halt('NODISPLAY card ' + cardLabel(card) + ' has no ACCEPT action');
  } else if (card.kind === 'choice') {
    // The entry the IKEY variable numbers, else IDEFAULT's, else the one
    // whose VALUE is DEFAULT's.
    var ikey = card.parts.IKEY ? this.activity.vars[this.subst(card.parts.IKEY, false)] : undefined;
    var ik = ikey !== undefined && /^[0-9]+$/.test(ikey) ? parseInt(ikey, 10) : NaN;
    var idef = card.parts.IDEFAULT ? parseInt(this.subst(card.parts.IDEFAULT, false), 10) : NaN;
    if (!isNaN(ik) && ik >= 1 && ik <= card.ces.length) top.focus = ik - 1;
    else if (!isNaN(idef) && idef >= 1) top.focus = idef - 1;
    else if (card.parts.DEFAULT) {
      var def = this.subst(card.parts.DEFAULT, false);
      card.ces.forEach(function (ce, i) { if (ce.task.VALUE && self.subst(ce.task.VALUE, false) === def) top.focus = i; });
    }
  } else if (card.kind === 'entry') {
    top.entry = this.entryValue(card);
  }
};

// What the handset requests when a task leaves the deck.
M.request = function (task, dest) {
  var req;
  if (/^mailto:/i.test(dest)) {
    var m = /^mailto:([^?]*)(?:\?(.*))?$/i.exec(dest);
    var fields = {to: sjis.unescapeBytes(m[1])};
    (m[2] || '').split('&').forEach(function (kv) {
      var eq = kv.indexOf('=');
      if (eq > 0) fields[kv.substr(0, eq).toLowerCase()] = sjis.unescapeBytes(kv.substr(eq + 1));
    });
    req = {type: 'mail', dest: dest, fields: fields};
    this.view = {kind: 'request', title: 'Mail', request: req};
  } else if (/^tel:/i.test(dest)) {
    req = {type: 'call', number: dest.substr(4)};
    this.view = {kind: 'request', title: 'Call', request: req};
  } else {
    var method = (this.opt(task, 'METHOD') || 'get').toUpperCase();
    req = {type: 'http', method: method, url: dest, body: null,
           relative: !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(dest)};
    if (method === 'POST') req.body = task.POSTDATA ? this.subst(task.POSTDATA, true) : '';
    else if (method !== 'GET') this.notice('Method ' + method + ' is not understood; shown as it would be sent');
    this.view = {kind: 'request', title: method, request: req};
  }
  this.requests.push(req);
};

// A GET of dest (a URL, with #card or not) that brings a deck the preview
// holds (config.fetch): {deck, card, url} (card null when the deck has no
// such card), or null.
M.otherDeck = function (task, dest) {
  if (!this.fetch || /^(mailto|tel):/i.test(dest)) return null;
  if ((this.opt(task, 'METHOD') || 'get').toUpperCase() !== 'GET') return null;
  var hash = dest.indexOf('#');
  var url = hash >= 0 ? dest.substr(0, hash) : dest;
  var deck = this.fetch(url);
  if (!deck) return null;
  var name = hash >= 0 ? dest.substr(hash + 1) : null;
  var card = name === null ? deck.cards[0] || null
           : Object.prototype.hasOwnProperty.call(deck.byName, name) ? deck.byName[name] : null;
  return {deck: deck, card: card, url: url, name: name};
};

// Goes over to the deck otherDeck found: the request is made, its card is
// shown next (the history keeps the cards of the deck before, for PREV).
M.switchDeck = function (there, dest) {
  this.requests.push({type: 'http', method: 'GET', url: dest, body: null,
                      relative: !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(dest)});
  this.deck = there.deck;
  var self = this;
  there.deck.notices.forEach(function (n) { self.notice(n); });
  if (!there.card) {
    this.halt(there.name === null ? 'The deck has no card'
              : 'The deck of ' + decode(there.url) + ' has no card #' + decode(there.name));
    return false;
  }
  return true;
};

M.runTask = function (task) {
  var type = task.TASK ? this.subst(task.TASK, false).toUpperCase() : (task.DEST ? 'GO' : '');
  if (!type) return;
  var act = this.activity;
  if (type === 'GO' || type === 'GOSUB') {
    var dest = this.subst(task.DEST, true);
    if (!dest) { this.halt(type + ' without a destination'); return; }
    // Another deck the preview holds (a part of a chain) is entered as a
    // card of this one; any other URL is a request.
    var there = dest[0] !== '#' ? this.otherDeck(task, dest) : null;
    if (dest[0] !== '#' && !there) {
      var pairs0 = this.parseVars(task);
      if (this.isTrue(task, 'CLEAR')) act.vars = {};
      setVars(pairs0, act.vars);
      this.request(task, dest);
      return;
    }
    var card = there ? there.card : this.findCard(dest);
    if (!card && !there) return;
    if (type === 'GO') {
      var pairs = this.parseVars(task);
      if (this.isTrue(task, 'CLEAR')) act.vars = {};
      setVars(pairs, act.vars);
      if (there && !this.switchDeck(there, dest)) return;
      this.enter(card);
    } else {
      // The new activity's variables are the VARS, their values read in
      // the caller's.
      var callee = new Activity(act, {
        receive: task.RECEIVE ? this.subst(task.RECEIVE, false).split(';') : null,
        next: task.NEXT ? this.subst(task.NEXT, true) : null,
        cancel: task.CANCEL ? this.subst(task.CANCEL, true) : null,
        friend: this.isTrue(task, 'FRIEND')
      });
      setVars(this.parseVars(task, act.vars), callee.vars);
      this.activity = callee;
      if (there && !this.switchDeck(there, dest)) return;
      this.enter(card);
    }
  } else if (type === 'RETURN' || type === 'CANCEL') {
    this.leave(type, task);
  } else if (type === 'PREV') {
    this.back();
  } else if (type === 'CALL') {
    var req = {type: 'call', number: this.opt(task, 'NUMBER')};
    this.view = {kind: 'request', title: 'Call', request: req};
    this.requests.push(req);
  } else if (type === 'NOOP') {
    return;
  } else {
    this.notice('Task ' + type + ' is not understood; it does nothing');
  }
};

// RETURN or CANCEL: ends the nested activity.
M.leave = function (type, task) {
  var act = this.activity;
  if (!act.caller) { this.halt(type + ' with no activity to return to'); return; }
  var caller = act.caller, g = act.gosub;
  if (type === 'RETURN') {
    var values = task && task.RETVALS ? this.subst(task.RETVALS, true).split(';').map(sjis.unescapeBytes) : [];
    if (task && task.VARS) {
      if (g.friend) setVars(this.parseVars(task, act.vars), caller.vars);
      else this.notice('RETURN with VARS to a caller that did not declare the callee FRIEND: the values are dropped');
    }
    if (g.receive && values.length) {
      if (g.receive.length !== values.length)
        this.notice('RECEIVE has ' + g.receive.length + ' slots but RETURN gives ' + values.length + ' values');
      g.receive.forEach(function (name, i) { if (name) caller.vars[name] = i < values.length ? values[i] : ''; });
    }
  }
  this.activity = caller;
  var back = this.cur();
  if (back && back.deck) this.deck = back.deck;
  var next = type === 'RETURN' ? g.next : g.cancel;
  if (g.friend && task && task.DEST) next = this.subst(task.DEST, true);
  if (next) {
    var there = next[0] !== '#' ? this.otherDeck({}, next) : null;
    if (there) {
      if (this.switchDeck(there, next)) this.enter(there.card);
      return;
    }
    if (next[0] !== '#') { this.request({}, next); return; }
    var card = this.findCard(next);
    if (card) this.enter(card);
    return;
  }
  // Back to the card that called, shown again.
  this.view = null;
  var top = this.cur();
  if (top && top.card.kind === 'nodisplay') this.halt('The nested activity returned to NODISPLAY card ' + cardLabel(top.card) + ' with no NEXT');
};

// PREV: the previous card (NODISPLAY cards are passed over), or the end of
// a nested activity on its first card.
M.back = function () {
  var v = this.view, top = this.cur();
  if (v) {
    if (v.kind === 'request' && top) { this.view = null; return; }
    if (v.kind === 'message' && top && top.card.kind !== 'nodisplay') { this.view = null; return; }
  }
  var h = this.activity.history;
  var i = h.length - 2;
  while (i >= 0 && h[i].card.kind === 'nodisplay') i--;
  if (i >= 0) {
    h.length = i + 1;
    if (h[i].deck) this.deck = h[i].deck;  // back into the deck before
    this.view = null;
    return;
  }
  if (this.activity.caller) { this.leave('CANCEL', null); return; }
  this.view = {kind: 'message', title: 'Back', lines: ['No earlier card in this deck: the handset goes back to the page before it.']};
};

// The action for a key on the card shown (the card's before the deck's),
// or null.  An action without a task is there, and disables the key.
M.actionFor = function (type) {
  var top = this.cur();
  if (!top || this.view) return null;
  return top.card.actions[type] || this.deck.actions[type] || null;
};

M.laidOut = function () {
  var self = this;
  var ctx = {columns: this.columns, icons: this.icons, pictures: this.pictures,
             text: function (parts) { return self.subst(parts, false); }};
  var v = this.view;
  if (v) {
    return {title: v.title, rows: layout.layoutText(v.lines || requestLines(v.request), this.columns), stops: [], kind: v.kind};
  }
  var top = this.cur();
  if (!top) return {title: '', rows: [], stops: [], kind: 'message'};
  var out = layout.layoutCard(top.card, ctx);
  out.kind = top.card.kind;
  return out;
};

M.accept = function () {
  var top = this.cur();
  if (!top || this.view) return;
  var card = top.card;
  if (card.kind === 'entry') {
    var typed = top.entry || '';
    var format = card.parts.FORMAT ? decode(this.subst(card.parts.FORMAT, false)) : '';
    var emptyOk = card.opts.EMPTYOK && card.opts.EMPTYOK.toUpperCase() === 'TRUE';
    if (format && !(typed === '' && emptyOk)) {
      var fits = formatMatches(format, typed);
      if (fits === null) this.notice('FORMAT ' + format + ' (' + cardLabel(card) + ') is not understood; the value is taken as typed');
      else if (!fits) { this.entryError = 'The text does not fit FORMAT ' + format; return; }
    }
    var bytes = sjis.encode(typed);
    if (bytes === null) { this.entryError = 'The text has characters that Shift_JIS cannot carry'; return; }
    var key = card.parts.KEY ? this.subst(card.parts.KEY, false) : '';
    if (key) this.activity.vars[key] = bytes;
    var act = this.actionFor('ACCEPT');
    if (act) this.runTask(act); else this.notice('ENTRY card ' + cardLabel(card) + ' has no ACCEPT action');
    return;
  }
  var stop = this.laidOut().stops[top.focus];
  if (card.kind === 'choice' && stop && stop.ce !== undefined) {
    var ce = card.ces[stop.ce];
    var ckey = card.parts.KEY ? this.subst(card.parts.KEY, false) : '';
    if (ckey) this.activity.vars[ckey] = ce.task.VALUE ? this.subst(ce.task.VALUE, false) : '';
    if (card.parts.IKEY) this.activity.vars[this.subst(card.parts.IKEY, false)] = String(stop.ce + 1);
    if (ce.task.TASK || ce.task.DEST) this.runTask(ce.task);
    else if (this.actionFor('ACCEPT')) this.runTask(this.actionFor('ACCEPT'));
    return;
  }
  if (stop) this.runTask(stop.task);
  else if (this.actionFor('ACCEPT')) this.runTask(this.actionFor('ACCEPT'));
};

// Plays a key: ACCEPT, PREV, SOFT1, SOFT2, UP, DOWN, or 0-9 * # (access
// keys and choice numbers).  typed: the entry's text as it stands, when
// the screen shows an entry.  Returns the screen model.
M.press = function (k, typed) {
  this.steps = 0;
  this.entryError = null;
  var top = this.cur();
  if (top && !this.view && top.entry !== null && typed !== undefined) top.entry = typed;
  if (k === 'ACCEPT') this.accept();
  else if (k === 'PREV') {
    var a = this.actionFor('PREV');
    if (!a) this.back();
    else if (a.TASK) this.runTask(a);
  } else if (k === 'SOFT1' || k === 'SOFT2') {
    var s = this.actionFor(k);
    if (s && s.TASK) this.runTask(s);
  } else if (k === 'UP' || k === 'DOWN') {
    if (this.view) {
      this.viewScroll = Math.max(0, this.viewScroll + (k === 'UP' ? -1 : 1));
    } else if (top) {
      // The focused link is brought onto the screen first, then the focus
      // moves one link; past the last link the screen scrolls.
      var content = this.laidOut();
      var n = content.stops.length;
      var row = top.focus >= 0 ? layout.linkRow(content.rows, top.focus) : -1;
      var off = k === 'DOWN' ? row >= top.scroll + this.rows : row >= 0 && row < top.scroll;
      if (off) top.follow = true;
      else if (k === 'DOWN' && top.focus + 1 < n) { top.focus++; top.follow = true; }
      else if (k === 'UP' && top.focus > 0) { top.focus--; top.follow = true; }
      else top.scroll = Math.max(0, top.scroll + (k === 'UP' ? -1 : 1));
    }
  } else if (/^[0-9*#]$/.test(k)) {
    if (top && !this.view) {
      var i = this.laidOut().stops.findIndex(function (st) { return st.accesskey === k; });
      if (i >= 0) { top.focus = i; this.accept(); }
    }
  }
  return this.screen();
};

// Follows link i of the card shown (a click on it).
M.follow = function (i, typed) {
  var top = this.cur();
  if (!top || this.view) return this.screen();
  top.focus = i;
  return this.press('ACCEPT', typed);
};

// Shows card i of the deck as it stands, without running anything: the
// card list's way to step through every card.
M.visit = function (i) {
  var card = this.deck.cards[i];
  this.steps = 0;
  this.entryError = null;
  if (card.kind === 'nodisplay') {
    var a = card.actions.ACCEPT;
    this.view = {kind: 'message', title: cardLabel(card),
                 lines: ['NODISPLAY: runs its ACCEPT action when entered' +
                         (a ? ' (' + deckLib.partsText(a.TASK || []) + ' ' + deckLib.partsText(a.DEST || []) + ')' : '')]};
    return this.screen();
  }
  this.view = null;
  this.activity.history.push({card: card, focus: 0, scroll: 0, follow: false, deck: this.deck,
                              entry: card.kind === 'entry' ? this.entryValue(card) : null});
  return this.screen();
};

// The screen as it stands: {title, kind, rows, stops, focus, scroll,
// more: {up, down}, entry: null | {value, masked}, entryError, soft:
// [SOFT1, ACCEPT, SOFT2 labels], card (index or -1), vars, depth,
// request (the last one) and requests, notices}.
M.screen = function () {
  var content = this.laidOut();
  var top = this.cur(), onCard = top && !this.view;
  var rows = content.rows;
  var focus = onCard ? top.focus : -1;
  if (onCard && focus >= content.stops.length) focus = top.focus = content.stops.length - 1;
  var scroll = onCard ? top.scroll : this.viewScroll;
  var entry = onCard && top.card.kind === 'entry' ? 1 : 0;
  if (focus >= 0 && top.follow) {
    // After a move of the focus, the focused link's first row is shown.
    var fr = layout.linkRow(rows, focus);
    if (fr >= 0 && fr < scroll) scroll = fr;
    if (fr >= 0 && fr >= scroll + this.rows) scroll = fr - this.rows + 1;
  }
  if (top) top.follow = false;
  if (entry) scroll = rows.length + 1 - this.rows;
  scroll = Math.max(0, Math.min(scroll, rows.length + entry - this.rows));
  if (onCard) top.scroll = scroll; else this.viewScroll = scroll;
  var shown = rows.slice(scroll, scroll + this.rows);
  var total = rows.length + entry;
  var self = this;
  function label(type) {
    var a = self.actionFor(type);
    if (type === 'ACCEPT' && focus >= 0 && content.stops[focus] && content.stops[focus].task.LABEL)
      return decode(self.subst(content.stops[focus].task.LABEL, false));
    if (a && a.LABEL) return decode(self.subst(a.LABEL, false));
    if (a && a.TASK) return type === 'ACCEPT' ? 'OK' : type;
    if (a) return '';
    return type === 'ACCEPT' && (focus >= 0 || (onCard && top.card.kind === 'entry')) ? 'OK' : '';
  }
  var depth = 0;
  for (var act = this.activity; act; act = act.caller) depth++;
  var vars = this.activity.vars;
  return {
    title: content.title || '',
    kind: content.kind,
    rows: shown,
    stops: content.stops,
    focus: focus,
    scroll: scroll,
    more: {up: scroll > 0, down: scroll + this.rows < total, any: total > this.rows},
    entry: entry && rows.length + 1 - scroll <= this.rows
      ? {value: top.entry || '', masked: !!top.card.opts.NOECHO && top.card.opts.NOECHO.toUpperCase() === 'TRUE'}
      : null,
    entryError: this.entryError,
    soft: [label('SOFT1'), label('ACCEPT'), label('SOFT2')],
    card: onCard ? top.card.index : -1,
    link: onCard && focus >= 0 && content.stops[focus] ? content.stops[focus] : null,
    vars: Object.keys(vars).sort(naturalCompare).map(function (n) { return [n, vars[n]]; }),
    depth: depth,
    view: this.view ? this.view.kind : null,
    request: this.requests.length ? this.requests[this.requests.length - 1] : null,
    requests: this.requests.slice(),
    notices: this.notices.slice()
  };
};

// A request shown on the handset's screen (Shift_JIS byte strings).
function requestLines(req) {
  if (req.type === 'mail') {
    var out = ['Mail to ' + req.fields.to];
    if (req.fields.subject !== undefined) out.push('Subject: ' + req.fields.subject);
    if (req.fields.body !== undefined) out.push('Body: ' + req.fields.body);
    return out;
  }
  if (req.type === 'call') return ['Call ' + req.number];
  var lines = [req.method + ' ' + req.url];
  if (req.body !== null) lines.push(req.body);
  return lines;
}

// The computer's keys for the handset's, one row of the page's key legend
// each: the keys (as KeyboardEvent.key names them), the handset key they
// press (DIGIT: the key itself) and what it does.
var KEYBOARD = Object.freeze([
  {keys: ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '*', '#'], label: '0–9 * #', handset: 'DIGIT',
   does: 'access keys: the link or choice of that key (outside an entry field)'},
  {keys: ['ArrowUp'], label: '↑', handset: 'UP', does: 'the link above; scrolls up'},
  {keys: ['ArrowDown'], label: '↓', handset: 'DOWN', does: 'the link below; scrolls down'},
  {keys: ['Enter'], label: 'Enter', handset: 'ACCEPT', does: 'OK (ACCEPT): the focused link, or the card\'s action'},
  {keys: ['Escape', 'Backspace'], label: 'Esc, Backspace', handset: 'PREV',
   does: 'PREV: back (Backspace first deletes typed text)'},
  {keys: ['F1'], label: 'F1', handset: 'SOFT1', does: 'the left soft key'},
  {keys: ['F2'], label: 'F2', handset: 'SOFT2', does: 'the right soft key'},
].map(Object.freeze));

// The handset key a computer key presses, or null: in an entry field the
// digits are typed and Backspace deletes while there is text.
function keyFor(key, inEntry, typed) {
  if (inEntry && (/^[0-9*#]$/.test(key) || (key === 'Backspace' && typed !== ''))) return null;
  for (var i = 0; i < KEYBOARD.length; i++)
    if (KEYBOARD[i].keys.indexOf(key) >= 0) return KEYBOARD[i].handset === 'DIGIT' ? key : KEYBOARD[i].handset;
  return null;
}

module.exports = {Machine: Machine, formatMatches: formatMatches, naturalCompare: naturalCompare,
                  KEYBOARD: KEYBOARD, keyFor: keyFor};
