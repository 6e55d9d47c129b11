// The preview player: reads the HDML deck written into the page (Shift_JIS
// bytes as base64) and plays it the way an HDML 3.0 handset does: cards on
// a screen of the configured size, the handset's keys, tasks, activities
// and variables, and the request a link or a submit sends.
//
// Text and variable values are kept as byte strings (one character per
// Shift_JIS byte), so escapes are made from the bytes the handset sends;
// they are decoded only to be shown.
(function () {
  'use strict';

  var config = window.TARNWICK_PREVIEW;
  var root = document.getElementById('preview');

  // -------------------------------------------------------------------------
  // Shift_JIS.

  var sjisDecoder = new TextDecoder('shift_jis');
  var twoByte = {};   // "lead,trail" byte pair (as a 2-character byte string) -> character
  var encodeMap = {}; // character -> byte string

  function isLead(b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }
  function isTrail(b) { return b >= 0x40 && b <= 0xfc && b !== 0x7f; }

  // Every two-byte code is decoded once at load; the reverse gives the
  // encoder for typed text.  As in the Shift_JIS encoder of browsers'
  // forms, a character found both among the NEC-selected IBM extensions
  // (lead bytes ED, EE) and the IBM extensions (FA..FC) is sent as the
  // latter, and otherwise as its first code.
  (function buildTables() {
    var pair = new Uint8Array(2);
    for (var lead = 0x81; lead <= 0xfc; lead++) {
      if (!isLead(lead)) continue;
      for (var trail = 0x40; trail <= 0xfc; trail++) {
        if (!isTrail(trail)) continue;
        pair[0] = lead;
        pair[1] = trail;
        var ch = sjisDecoder.decode(pair);
        if (ch.length === 0 || ch === '\ufffd' || Array.from(ch).length !== 1) continue;
        var bytes = String.fromCharCode(lead, trail);
        twoByte[bytes] = ch;
        var known = encodeMap[ch];
        if (known === undefined || ((known.charCodeAt(0) === 0xed || known.charCodeAt(0) === 0xee) && lead >= 0xfa))
          encodeMap[ch] = bytes;
      }
    }
    for (var b = 0xa1; b <= 0xdf; b++) encodeMap[String.fromCharCode(0xff61 + b - 0xa1)] = String.fromCharCode(b);
    encodeMap['\u00a5'] = '\x5c'; // YEN SIGN and OVERLINE, as those encoders send them
    encodeMap['\u203e'] = '\x7e';
  })();

  // Splits a byte string into characters: {bytes, text, width}.
  function sjisChars(bytes) {
    var out = [];
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes.charCodeAt(i);
      if (isLead(b) && i + 1 < bytes.length && isTrail(bytes.charCodeAt(i + 1))) {
        var two = bytes.substr(i, 2);
        out.push({bytes: two, text: twoByte[two] || '\ufffd', width: 2});
        i++;
      } else if (b >= 0xa1 && b <= 0xdf) {
        out.push({bytes: bytes[i], text: String.fromCharCode(0xff61 + b - 0xa1), width: 1});
      } else if (b < 0x80) {
        out.push({bytes: bytes[i], text: bytes[i], width: 1});
      } else {
        out.push({bytes: bytes[i], text: '\ufffd', width: 1});
      }
    }
    return out;
  }

  function decode(bytes) {
    return sjisChars(bytes).map(function (c) { return c.text; }).join('');
  }

  // Returns the Shift_JIS bytes of text, or null when a character has none.
  function encode(text) {
    var out = '';
    var chars = Array.from(text);
    for (var i = 0; i < chars.length; i++) {
      var ch = chars[i];
      if (ch.charCodeAt(0) < 0x80) out += ch;
      else if (ch in encodeMap) out += encodeMap[ch];
      else return null;
    }
    return out;
  }

  function hex2(b) { return (b < 16 ? '0' : '') + b.toString(16).toUpperCase(); }

  // The handset's URL escape of a value's bytes: letters, digits and
  // - _ . * as they are, space as +, every other byte as %XX.
  function escapeBytes(bytes) {
    var out = '';
    for (var i = 0; i < bytes.length; i++) {
      var c = bytes[i];
      if (/[A-Za-z0-9\-_.*]/.test(c)) out += c;
      else if (c === ' ') out += '+';
      else out += '%' + hex2(bytes.charCodeAt(i));
    }
    return out;
  }

  function unescapeBytes(s) {
    return s.replace(/\+/g, ' ').replace(/%([0-9A-Fa-f]{2})/g, function (m, h) {
      return String.fromCharCode(parseInt(h, 16));
    });
  }

  // -------------------------------------------------------------------------
  // Notices: whatever in the deck the player does not understand.

  var notices = [];
  function notice(text) {
    if (notices.indexOf(text) < 0) notices.push(text);
  }

  // -------------------------------------------------------------------------
  // Reading the deck.

  var raw = atob(config.deck); // one character per byte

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

  // Parses text or an option value into parts: {lit: bytes} and
  // {ref: name, conv: ''|'esc'|'noesc'}.  '&nbsp;' becomes U+00A0 in a part
  // of its own ({nbsp: true}), as no Shift_JIS byte stands for it.
  function parseValue(s, where) {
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

  // Splits the deck into text and tags ({tag, end, opts, at}).
  function tokenize(s) {
    var tokens = [];
    var i = 0;
    while (i < s.length) {
      var lt = s.indexOf('<', i);
      if (lt < 0) lt = s.length;
      if (lt > i) tokens.push({text: s.substring(i, lt)});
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
        tokens.push({text: '<'});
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
      tokens.push({tag: nm[0].toLowerCase(), end: end, opts: opts, order: order});
      i = j;
    }
    return tokens;
  }

  // Checks an element's options against what the player understands.
  function checkOptions(tok, where) {
    var known = KNOWN[tok.tag];
    tok.order.forEach(function (key) {
      if (known.indexOf(key) < 0) notice('Option ' + key + ' of <' + tok.tag.toUpperCase() + '> (' + where + ') is not understood; ignored');
    });
    if ('TASK' in tok.opts && TASKS.indexOf(tok.opts.TASK.toUpperCase()) < 0)
      notice('Task ' + tok.opts.TASK + ' (' + where + ') is not understood; it does nothing');
  }

  // Task options parsed once: option name -> parts.
  function taskOf(tok, where) {
    var t = {};
    for (var key in tok.opts) t[key] = parseValue(tok.opts[key], where + ' ' + key);
    return t;
  }

  function cardLabel(card) { return card.name !== null ? "'" + card.name + "'" : 'card ' + (card.index + 1); }

  function parseDeck(s) {
    var deck = {actions: {}, cards: [], byName: {}, version: null};
    var tokens = tokenize(s);
    var card = null, link = null, ce = null, sawHdml = false, sawEnd = false;
    function target() { return ce ? ce.body : link ? link.body : card.body; }
    tokens.forEach(function (tok) {
      if ('text' in tok) {
        if (card && card.kind !== 'nodisplay') {
          if (card.kind === 'choice' && !ce && card.ces.length) return;
          target().push({k: 'text', parts: parseValue(tok.text, card ? cardLabel(card) : 'deck')});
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
          card = link = ce = null;
          return;
        }
        if (card) notice('Card ' + cardLabel(card) + ' has no end tag');
        card = {kind: tag, index: deck.cards.length, name: 'NAME' in tok.opts ? tok.opts.NAME : null,
                opts: tok.opts, actions: {}, body: [], ces: [], parts: {}};
        checkOptions(tok, cardLabel(card));
        ['TITLE', 'DEFAULT', 'KEY', 'IKEY', 'FORMAT', 'IDEFAULT'].forEach(function (k) {
          if (k in tok.opts) card.parts[k] = parseValue(tok.opts[k], cardLabel(card) + ' ' + k);
        });
        if (card.name !== null) {
          if (card.name in deck.byName) notice('Two cards are named ' + card.name);
          else deck.byName[card.name] = card;
        }
        link = ce = null;
        deck.cards.push(card);
        return;
      }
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
        ce = {task: taskOf(tok, where + ' CE'), body: []};
        card.ces.push(ce);
        return;
      }
      if (card.kind === 'nodisplay') { notice('<' + tag.toUpperCase() + '> in a NODISPLAY card (' + where + ') is not shown'); return; }
      if (tag === 'a') {
        if (tok.end) { link = null; return; }
        if (link) notice('A link starts inside a link (' + where + '); the first link ends there');
        checkOptions(tok, where);
        link = {k: 'a', task: taskOf(tok, where + ' A'), body: []};
        (ce ? ce.body : card.body).push(link);
        return;
      }
      if (tok.end) {
        if (KNOWN[tag].length === 0 && tag !== 'br') return; // </CENTER>, </RIGHT>, </LINE>, </WRAP>
        notice('</' + tag.toUpperCase() + '> (' + where + ') is not understood; skipped');
        return;
      }
      checkOptions(tok, where);
      if (tag === 'img') target().push({k: 'img', opts: tok.opts});
      else if (tag === 'br') target().push({k: 'br'});
      else if (tag === 'center' || tag === 'right') target().push({k: 'align', v: tag});
      else if (tag === 'line' || tag === 'wrap') target().push({k: 'mode', v: tag});
      else if (tag === 'tab') target().push({k: 'tab'});
    });
    if (card) notice('Card ' + cardLabel(card) + ' has no end tag');
    if (!sawEnd) notice('The deck does not end with </HDML>');
    if (deck.cards.length === 0) notice('The deck has no card');
    return deck;
  }

  var deck = parseDeck(raw);

  // -------------------------------------------------------------------------
  // Checks over the whole deck: links to missing cards, variables read but
  // never set.

  function eachTask(fn) {
    for (var key in deck.actions) fn(deck.actions[key], 'deck ' + key, null);
    deck.cards.forEach(function (card) {
      for (var key in card.actions) fn(card.actions[key], cardLabel(card) + ' ' + key, card);
      function walk(items) {
        items.forEach(function (it) { if (it.k === 'a') { fn(it.task, cardLabel(card) + ' link', card); walk(it.body); } });
      }
      walk(card.body);
      card.ces.forEach(function (ce) { fn(ce.task, cardLabel(card) + ' CE', card); walk(ce.body); });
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

  function analyse() {
    var warnings = [];
    var setNames = {}, setPrefixes = [], values = {};
    function addValue(name, v) { (values[name] = values[name] || {})[v] = true; }
    function setsName(parts) {
      if (!parts) return;
      if (parts.length && parts[0].lit !== undefined && parts.length > 1) setPrefixes.push(parts[0].lit);
      else if (parts.length === 1 && parts[0].lit !== undefined) setNames[parts[0].lit] = true;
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
    var retvals = [];
    eachTask(function (task, where, card) {
      splitParts(task.VARS, '&').forEach(function (assign) {
        if (!assign.length) return;
        var kv = splitParts(assign, '=');
        setsName(kv[0]);
        var name = literal(kv[0]), value = literal(kv.slice(1).reduce(function (a, b) { return a.concat(b); }, []));
        if (name !== null && value !== null) addValue(name, unescapeBytes(value));
      });
      if (task.RECEIVE) splitParts(task.RECEIVE, ';').forEach(function (slot) { setsName(slot); });
      if (task.RETVALS && card) retvals.push({card: card, values: splitParts(task.RETVALS, ';').map(literal)});
    });
    deck.cards.forEach(function (card) {
      ['KEY', 'IKEY'].forEach(function (k) { if (card.parts[k]) setsName(card.parts[k]); });
    });
    // What a RETURN hands to each slot of a RECEIVE.
    // The cards a destination can name: its literal start, or a card name
    // that begins with it when variables follow.
    function reaches(parts, card) {
      if (!parts || !parts.length || parts[0].lit === undefined || parts[0].lit[0] !== '#') return false;
      var whole = literal(parts);
      if (whole !== null) return whole.substr(1) === card.name;
      return card.name !== null && card.name.indexOf(parts[0].lit.substr(1)) === 0;
    }
    eachTask(function (task) {
      if (!task.RECEIVE) return;
      splitParts(task.RECEIVE, ';').forEach(function (slot, i) {
        var name = literal(slot);
        if (!name) return;
        retvals.forEach(function (r) {
          if (reaches(task.DEST, r.card) && i < r.values.length && r.values[i] !== null) addValue(name, unescapeBytes(r.values[i]));
        });
      });
    });
    function isSet(name) {
      return name in setNames || setPrefixes.some(function (p) { return name.indexOf(p) === 0; });
    }
    // Reads.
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
    eachTask(function (task, where) { for (var key in task) readsIn(task[key], where); });
    deck.cards.forEach(function (card) {
      for (var key in card.parts) readsIn(card.parts[key], cardLabel(card));
      readsItems(card.body, cardLabel(card));
      card.ces.forEach(function (ce) { readsItems(ce.body, cardLabel(card)); });
    });
    Object.keys(reads).forEach(function (name) {
      if (!isSet(name)) warnings.push('Variable ' + name + ' is read (' + reads[name] + ') but never set');
    });
    // Destinations: every value their variables can hold.
    eachTask(function (task, where) {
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
    });
    return warnings.filter(function (w, i) { return warnings.indexOf(w) === i; });
  }

  var warnings = analyse();

  // -------------------------------------------------------------------------
  // Running the deck: activities, variables, tasks.

  // An activity: its variables, its cards (history) and, for a nested one,
  // what its GOSUB asked for.
  function Activity(caller, gosub) {
    this.vars = {};
    this.history = []; // {card, focus, scroll}
    this.caller = caller;
    this.gosub = gosub || null;
  }

  // The activity in force, the view that covers the card (a request or a
  // message; null: the card), and the tasks run since the last key.
  var state = {activity: new Activity(null), view: null, steps: 0};

  function cur() { var h = state.activity.history; return h.length ? h[h.length - 1] : null; }

  // Fills in variables; url: the option is URL-valued (values escaped unless
  // :noesc).
  function subst(parts, url, vars) {
    vars = vars || state.activity.vars;
    var out = '';
    (parts || []).forEach(function (p) {
      if (p.lit !== undefined) out += p.lit;
      else if (p.nbsp) out += ' ';
      else {
        var v = vars[p.ref] || '';
        var esc = p.conv === 'esc' || (p.conv === '' && url);
        out += esc ? escapeBytes(v) : v;
      }
    });
    return out;
  }

  function opt(task, key) { return task[key] ? subst(task[key], false) : ''; }
  function isTrue(task, key) { return task[key] && subst(task[key], false).toUpperCase() === 'TRUE'; }

  // VARS=name=value&...: the pairs, values unescaped.
  function parseVars(task, vars) {
    if (!task.VARS) return [];
    return subst(task.VARS, true, vars).split('&').filter(Boolean).map(function (pair) {
      var eq = pair.indexOf('=');
      return eq < 0 ? [pair, ''] : [pair.substr(0, eq), unescapeBytes(pair.substr(eq + 1))];
    });
  }

  function setVars(pairs, vars) { pairs.forEach(function (p) { vars[p[0]] = p[1]; }); }

  function findCard(dest) {
    var name = dest.substr(1);
    if (name in deck.byName) return deck.byName[name];
    halt('The deck has no card #' + decode(name) + ' (link to ' + decode(dest) + ')');
    return null;
  }

  function halt(text) {
    notice(text);
    state.view = {kind: 'message', title: 'Stopped', lines: [text]};
  }

  // Shows the card, entered going forward.
  function enter(card) {
    if (++state.steps > 200) { halt('More than 200 steps without a key: the deck loops'); return; }
    state.activity.history.push({card: card, focus: 0, scroll: 0, entry: null});
    state.view = null;
    if (card.kind === 'nodisplay') {
      var accept = card.actions.ACCEPT || deck.actions.ACCEPT;
      if (accept) runTask(accept);
      else halt('NODISPLAY card ' + cardLabel(card) + ' has no ACCEPT action');
    } else if (card.kind === 'choice') {
      var top = cur();
      var idef = card.parts.IDEFAULT ? parseInt(subst(card.parts.IDEFAULT, false), 10) : NaN;
      if (!isNaN(idef) && idef >= 1) top.focus = idef - 1;
      else if (card.parts.DEFAULT) {
        var def = subst(card.parts.DEFAULT, false);
        card.ces.forEach(function (ce, i) { if (ce.task.VALUE && subst(ce.task.VALUE, false) === def) top.focus = i; });
      }
    }
  }

  // What the handset requests when a task leaves the deck.
  function request(task, dest) {
    var method = (opt(task, 'METHOD') || 'get').toUpperCase();
    if (/^mailto:/i.test(dest)) {
      var m = /^mailto:([^?]*)(?:\?(.*))?$/i.exec(dest);
      var fields = {to: unescapeBytes(m[1])};
      (m[2] || '').split('&').forEach(function (kv) {
        var eq = kv.indexOf('=');
        if (eq > 0) fields[kv.substr(0, eq).toLowerCase()] = unescapeBytes(kv.substr(eq + 1));
      });
      state.view = {kind: 'request', title: 'Mail', request: {type: 'mail', dest: dest, fields: fields}};
      return;
    }
    if (/^tel:/i.test(dest)) {
      state.view = {kind: 'request', title: 'Call', request: {type: 'call', number: dest.substr(4)}};
      return;
    }
    var req = {type: 'http', method: method, url: dest, body: null,
               relative: !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(dest)};
    if (method === 'POST') req.body = task.POSTDATA ? subst(task.POSTDATA, true) : '';
    else if (method !== 'GET') notice('Method ' + method + ' is not understood; shown as it would be sent');
    state.view = {kind: 'request', title: method, request: req};
  }

  function runTask(task) {
    var type = task.TASK ? subst(task.TASK, false).toUpperCase() : (task.DEST ? 'GO' : '');
    if (!type) return;
    var act = state.activity;
    if (type === 'GO' || type === 'GOSUB') {
      var dest = subst(task.DEST, true);
      if (!dest) { halt(type + ' without a destination'); return; }
      if (dest[0] !== '#') {
        if (isTrue(task, 'CLEAR')) act.vars = {};
        setVars(parseVars(task), act.vars);
        request(task, dest);
        return;
      }
      var card = findCard(dest);
      if (!card) return;
      if (type === 'GO') {
        var pairs = parseVars(task);
        if (isTrue(task, 'CLEAR')) act.vars = {};
        setVars(pairs, act.vars);
        enter(card);
      } else {
        var callee = new Activity(act, {
          receive: task.RECEIVE ? subst(task.RECEIVE, false).split(';') : null,
          next: task.NEXT ? subst(task.NEXT, true) : null,
          cancel: task.CANCEL ? subst(task.CANCEL, true) : null,
          friend: isTrue(task, 'FRIEND')
        });
        setVars(parseVars(task), callee.vars);
        state.activity = callee;
        enter(card);
      }
    } else if (type === 'RETURN' || type === 'CANCEL') {
      leave(type, task);
    } else if (type === 'PREV') {
      back();
    } else if (type === 'CALL') {
      state.view = {kind: 'request', title: 'Call', request: {type: 'call', number: opt(task, 'NUMBER')}};
    } else if (type === 'NOOP') {
      return;
    } else {
      notice('Task ' + type + ' is not understood; it does nothing');
    }
  }

  // RETURN or CANCEL: ends the nested activity.
  function leave(type, task) {
    var act = state.activity;
    if (!act.caller) { halt(type + ' with no activity to return to'); return; }
    var caller = act.caller, g = act.gosub;
    if (type === 'RETURN') {
      var values = task && task.RETVALS ? subst(task.RETVALS, true).split(';').map(unescapeBytes) : [];
      if (task && task.VARS) {
        if (g.friend) setVars(parseVars(task, act.vars), caller.vars);
        else notice('RETURN with VARS to a caller that did not declare the callee FRIEND: the values are dropped');
      }
      if (g.receive && values.length) {
        if (g.receive.length !== values.length)
          notice('RECEIVE has ' + g.receive.length + ' slots but RETURN gives ' + values.length + ' values');
        g.receive.forEach(function (name, i) { if (name) caller.vars[name] = i < values.length ? values[i] : ''; });
      }
    }
    state.activity = caller;
    var next = type === 'RETURN' ? g.next : g.cancel;
    if (g.friend && task && task.DEST) next = subst(task.DEST, true);
    if (next) {
      if (next[0] !== '#') { request({}, next); return; }
      var card = findCard(next);
      if (card) enter(card);
      return;
    }
    // Back to the card that called, shown again.
    state.view = null;
    var top = cur();
    if (top && top.card.kind === 'nodisplay') halt('The nested activity returned to NODISPLAY card ' + cardLabel(top.card) + ' with no NEXT');
  }

  // PREV: the previous card (NODISPLAY cards are passed over), or the end
  // of a nested activity on its first card.
  function back() {
    if (state.view) {
      if (state.view.kind === 'request' && cur()) { state.view = null; return; }
      if (state.view.kind === 'message' && cur() && cur().card.kind !== 'nodisplay') { state.view = null; return; }
    }
    var h = state.activity.history;
    var i = h.length - 2;
    while (i >= 0 && h[i].card.kind === 'nodisplay') i--;
    if (i >= 0) { h.length = i + 1; state.view = null; return; }
    if (state.activity.caller) { leave('CANCEL', null); return; }
    state.view = {kind: 'message', title: 'Back', lines: ['No earlier card in this deck: the handset goes back to the page before it.']};
  }

  // -------------------------------------------------------------------------
  // Laying out a card: lines of cells, wrapped at the screen's width.

  var COLUMNS = config.columns, ROWS = config.rows;

  // Cells of text: {text, width, cls, link}.
  function textCells(bytes, cls, link) {
    return sjisChars(bytes).map(function (c) { return {text: c.text, width: c.width, cls: cls, link: link}; });
  }

  // Turns card items into logical lines {align, mode, cells}, and the list
  // of focus stops.
  function layoutItems(items, lines, stops, linkIndex) {
    function line() { return lines[lines.length - 1]; }
    function newLine() { lines.push({align: 'left', mode: line() ? line().mode : 'wrap', cells: [], started: false}); }
    if (!lines.length) newLine();
    function addText(bytes, link) {
      // White space runs show as one space; none at a line's start.
      bytes = bytes.replace(/[\r\n\t ]+/g, ' ');
      if (!line().cells.length) bytes = bytes.replace(/^ /, '');
      if (!bytes) return;
      var cells = line().cells;
      if (bytes[0] === ' ' && cells.length && cells[cells.length - 1].text === ' ' && cells[cells.length - 1].space) bytes = bytes.substr(1);
      textCells(bytes, link !== null ? 'link' : '', link).forEach(function (c) { if (c.text === ' ') c.space = true; cells.push(c); });
    }
    function addParts(parts, link) {
      parts.forEach(function (p) {
        if (p.nbsp) line().cells.push({text: '\u00a0', width: 1, cls: link !== null ? 'link' : '', link: link});
        else addText(p.lit !== undefined ? p.lit : subst([p], false), link);
      });
    }
    function walk(list, link) {
      list.forEach(function (it) {
        if (it.k === 'text') addParts(it.parts, link);
        else if (it.k === 'br') newLine();
        else if (it.k === 'align') { if (!line().cells.length) line().align = it.v; else { newLine(); line().align = it.v; } }
        else if (it.k === 'mode') line().mode = it.v;
        else if (it.k === 'tab') {
          var w = line().cells.reduce(function (a, c) { return a + c.width; }, 0);
          var pad = 4 - w % 4;
          for (var i = 0; i < pad; i++) line().cells.push({text: '\u00a0', width: 1, cls: '', link: link});
        } else if (it.k === 'img') {
          if ('ICON' in it.opts) {
            var n = parseInt(it.opts.ICON, 10);
            var cps = config.icons[n];
            if (cps) line().cells.push({text: String.fromCodePoint.apply(null, cps), width: 2, cls: 'icon', link: link, title: 'icon ' + n});
            else {
              // The number in one small frame, kept on one row.
              var digits = decode(String(it.opts.ICON)).slice(0, COLUMNS);
              line().cells.push({text: digits, width: Math.max(1, Math.ceil(digits.length / 2)), cls: 'iconno', link: link, title: 'icon ' + digits});
            }
          } else {
            var label = 'ALT' in it.opts ? it.opts.ALT : (it.opts.SRC || '').replace(/^.*\//, '');
            textCells(label || '?', 'img', link).forEach(function (c, i, all) {
              c.cls += (i === 0 ? ' first' : '') + (i === all.length - 1 ? ' last' : '');
              line().cells.push(c);
            });
          }
        } else if (it.k === 'a') {
          var index = stops.length;
          stops.push({task: it.task, accesskey: it.task.ACCESSKEY ? subst(it.task.ACCESSKEY, false) : ''});
          // A zero-width cell that carries the focus mark, so that a link
          // with an empty label still shows where the focus is.
          line().cells.push({text: '', width: 0, cls: 'mark', link: index});
          walk(it.body, index);
        }
      });
    }
    walk(items, linkIndex === undefined ? null : linkIndex);
  }

  // Wraps logical lines into screen rows: {cells, align}.
  function wrapLines(lines) {
    var rows = [];
    lines = lines.slice();
    while (lines.length > 1 && !lines[lines.length - 1].cells.some(function (c) { return !c.space && (c.width || c.cls === 'mark'); })) lines.pop();
    lines.forEach(function (ln) {
      var cells = ln.cells.slice();
      while (cells.length && cells[cells.length - 1].space) cells.pop();
      var row = [], width = 0, cut = false;
      function push() { rows.push({cells: row, align: ln.align, width: width, cut: cut}); row = []; width = 0; }
      for (var i = 0; i < cells.length; i++) {
        var c = cells[i];
        if (width + c.width > COLUMNS) {
          if (ln.mode === 'line') { cut = true; break; }
          push();
          if (c.space) continue;
        }
        row.push(c);
        width += c.width;
      }
      push();
    });
    return rows;
  }

  // The rows of the current view and its focus stops.
  function screenContent() {
    var v = state.view;
    if (v) {
      var lines = [];
      var texts = v.lines || requestLines(v.request);
      texts.forEach(function (t) { lines.push({align: 'left', mode: 'wrap', cells: textCells(t, 'sys', null)}); });
      return {title: v.title, rows: wrapLines(lines), stops: [], kind: v.kind};
    }
    var top = cur();
    if (!top) return {title: '', rows: [], stops: [], kind: 'message'};
    var card = top.card;
    var lines2 = [], stops = [];
    layoutItems(card.body, lines2, stops);
    if (card.kind === 'choice') {
      card.ces.forEach(function (ce, i) {
        var index = stops.length;
        lines2.push({align: 'left', mode: 'line', cells: textCells((i < 9 ? String(i + 1) : ' ') + ' ', 'cenum', index)});
        stops.push({task: ce.task, ce: i, accesskey: i < 9 ? String(i + 1) : ''});
        lines2[lines2.length - 1].cells.unshift({text: '', width: 0, cls: 'mark', link: index});
        layoutItems(ce.body, lines2, [], index);
      });
    }
    return {title: card.parts.TITLE ? decode(subst(card.parts.TITLE, false)) : '', rows: wrapLines(lines2),
            stops: stops, kind: card.kind};
  }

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

  // -------------------------------------------------------------------------
  // Drawing.

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  var ui = {};
  function buildUi() {
    root.textContent = '';
    var handset = el('div', 'handset');
    ui.title = el('div', 'title');
    ui.title.id = 'title';
    ui.screen = el('div', 'screen');
    ui.screen.id = 'screen';
    ui.screen.style.setProperty('--columns', COLUMNS);
    ui.screen.style.setProperty('--rows', ROWS);
    ui.scrollbar = el('div', 'scrollbar');
    ui.soft = el('div', 'softkeys');
    ui.soft.id = 'softkeys';
    ui.notices = el('div', 'notices');
    ui.notices.id = 'notices';
    var display = el('div', 'display');
    display.appendChild(ui.title);
    var screenWrap = el('div', 'screenwrap');
    screenWrap.appendChild(ui.screen);
    screenWrap.appendChild(ui.scrollbar);
    display.appendChild(screenWrap);
    display.appendChild(ui.soft);
    handset.appendChild(display);
    handset.appendChild(ui.notices);
    var keys = el('div', 'keys');
    function key(label, id, fn) {
      var b = el('button', 'key', label);
      b.id = 'key-' + id;
      b.type = 'button';
      b.addEventListener('click', function (e) { e.preventDefault(); fn(); refocus(); });
      keys.appendChild(b);
    }
    key('SOFT1', 'soft1', function () { press('SOFT1'); });
    key('▲', 'up', function () { press('UP'); });
    key('SOFT2', 'soft2', function () { press('SOFT2'); });
    key('PREV', 'prev', function () { press('PREV'); });
    key('▼', 'down', function () { press('DOWN'); });
    key('OK', 'accept', function () { press('ACCEPT'); });
    ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'].forEach(function (d) {
      key(d, d === '*' ? 'star' : d === '#' ? 'hash' : d, function () { press(d); });
    });
    handset.appendChild(keys);
    var side = el('div', 'side');
    ui.request = el('div', 'request');
    ui.request.id = 'request';
    side.appendChild(el('h2', '', 'Request'));
    side.appendChild(ui.request);
    side.appendChild(el('h2', '', 'Warnings'));
    ui.warnings = el('ul', 'warnings');
    ui.warnings.id = 'warnings';
    side.appendChild(ui.warnings);
    side.appendChild(el('h2', '', 'Variables'));
    ui.vars = el('table', 'vars');
    ui.vars.id = 'vars';
    side.appendChild(ui.vars);
    side.appendChild(el('h2', '', 'Cards'));
    ui.cards = el('div', 'cards');
    ui.cards.id = 'cards';
    side.appendChild(ui.cards);
    root.appendChild(handset);
    root.appendChild(side);
  }

  var content = null;

  function draw() {
    ui.input = null;
    content = screenContent();
    var top = cur();
    ui.title.textContent = content.title || '\u00a0';
    ui.screen.textContent = '';
    ui.screen.className = 'screen kind-' + content.kind;
    var rows = content.rows.slice();
    var focus = top && !state.view ? top.focus : -1;
    if (focus >= content.stops.length) focus = top.focus = content.stops.length - 1;
    // A card shows from its top; after a move of the focus, the focused
    // link's first row is on the screen.
    var scroll = top && !state.view ? top.scroll : (state.viewScroll || 0);
    var extra = top && !state.view && top.card.kind === 'entry' ? 1 : 0;
    if (focus >= 0 && top.follow) {
      var fr = linkRow(rows, focus);
      if (fr >= 0 && fr < scroll) scroll = fr;
      if (fr >= 0 && fr >= scroll + ROWS) scroll = fr - ROWS + 1;
    }
    if (top) top.follow = false;
    if (extra) scroll = rows.length + 1 - ROWS;
    scroll = Math.max(0, Math.min(scroll, rows.length + extra - ROWS));
    if (top && !state.view) top.scroll = scroll; else state.viewScroll = scroll;
    for (var r = scroll; r < Math.min(rows.length, scroll + ROWS); r++) ui.screen.appendChild(drawRow(rows[r], focus));
    if (extra && rows.length + 1 - scroll <= ROWS) ui.screen.appendChild(entryRow(top));
    var total = rows.length + extra;
    ui.scrollbar.style.visibility = total > ROWS ? 'visible' : 'hidden';
    ui.scrollbar.textContent = '';
    ui.scrollbar.appendChild(el('span', '', scroll > 0 ? '▲' : '\u00a0'));
    ui.scrollbar.appendChild(el('span', '', scroll + ROWS < total ? '▼' : '\u00a0'));
    drawSoftKeys(focus);
    drawNotices();
    drawRequest();
    drawVars();
    // Typing goes to the entry at once, also right after the page opens.
    if (ui.input) ui.input.focus();
  }

  // The first screen row of link i, or -1.
  function linkRow(rows, i) {
    return rows.findIndex(function (r) { return r.cells.some(function (c) { return c.link === i; }); });
  }

  function drawRow(row, focus) {
    var div = el('div', 'row');
    var pad = row.align === 'center' ? Math.floor((COLUMNS - row.width) / 2) : row.align === 'right' ? COLUMNS - row.width : 0;
    if (pad > 0) { var sp = el('span', 'pad', '\u00a0'.repeat(pad)); sp.style.width = 'calc(' + pad + ' * var(--cw))'; div.appendChild(sp); }
    row.cells.forEach(function (c) {
      var s = el('span', 'cell w' + c.width + (c.cls ? ' ' + c.cls : ''), c.text);
      if (c.width > 2) s.style.width = 'calc(' + c.width + ' * var(--cw))';
      if (c.title) s.title = c.title;
      if (c.link !== null && c.link !== undefined) {
        s.dataset.link = c.link;
        if (c.link === focus) s.classList.add('focus');
        s.addEventListener('click', onLinkClick);
      }
      div.appendChild(s);
    });
    if (row.cut) div.classList.add('cut');
    return div;
  }

  function entryRow(top) {
    var div = el('div', 'row entryrow');
    var input = el('input', 'entry');
    input.id = 'entry';
    input.type = top.card.opts.NOECHO && top.card.opts.NOECHO.toUpperCase() === 'TRUE' ? 'password' : 'text';
    input.setAttribute('autocomplete', 'off');
    if (top.entry === null) {
      var key = top.card.parts.KEY ? subst(top.card.parts.KEY, false) : '';
      var value = key && state.activity.vars[key] !== undefined ? state.activity.vars[key]
                : top.card.parts.DEFAULT ? subst(top.card.parts.DEFAULT, false) : '';
      top.entry = decode(value);
    }
    input.value = top.entry;
    input.addEventListener('input', function () { top.entry = input.value; });
    div.appendChild(input);
    ui.input = input;
    return div;
  }

  function actionFor(type) {
    var top = cur();
    if (!top || state.view) return null;
    return top.card.actions[type] || deck.actions[type] || null;
  }

  function drawSoftKeys(focus) {
    ui.soft.textContent = '';
    var top = cur();
    function label(type, fallback) {
      var a = actionFor(type);
      if (type === 'ACCEPT' && focus >= 0 && content.stops[focus] && content.stops[focus].task.LABEL)
        return decode(subst(content.stops[focus].task.LABEL, false));
      if (a && a.LABEL) return decode(subst(a.LABEL, false));
      if (a && a.TASK) return fallback;
      return type === 'ACCEPT' && (focus >= 0 || (top && top.card.kind === 'entry')) ? fallback : '';
    }
    [['SOFT1', ''], ['ACCEPT', 'OK'], ['SOFT2', '']].forEach(function (k) {
      var s = el('span', 'soft soft-' + k[0].toLowerCase(), label(k[0], k[0] === 'ACCEPT' ? 'OK' : k[0]) || '\u00a0');
      ui.soft.appendChild(s);
    });
  }

  function drawNotices() {
    ui.notices.textContent = '';
    ui.notices.style.display = notices.length ? '' : 'none';
    if (!notices.length) return;
    ui.notices.appendChild(el('div', 'noticehead', 'Not understood by the preview:'));
    notices.forEach(function (n) { ui.notices.appendChild(el('div', 'notice', n)); });
  }

  function drawRequest() {
    ui.request.textContent = '';
    var v = state.view;
    if (!v || v.kind !== 'request') { ui.request.appendChild(el('div', 'none', '(none yet)')); return; }
    var req = v.request;
    if (req.type === 'mail') {
      ui.request.appendChild(el('div', 'what', 'Opens the mail editor'));
      ui.request.appendChild(el('div', 'line', 'To: ' + decode(req.fields.to)));
      if (req.fields.subject !== undefined) ui.request.appendChild(el('div', 'line', 'Subject: ' + decode(req.fields.subject)));
      if (req.fields.body !== undefined) ui.request.appendChild(el('div', 'line', 'Body: ' + decode(req.fields.body)));
      return;
    }
    if (req.type === 'call') {
      ui.request.appendChild(el('div', 'what', 'Dials ' + decode(req.number)));
      return;
    }
    var line = el('div', 'line wire');
    line.id = 'request-line';
    line.textContent = req.method + ' ' + req.url;
    ui.request.appendChild(line);
    if (req.relative) ui.request.appendChild(el('div', 'note', 'relative to the deck\'s own URL'));
    var query = req.url.indexOf('?') >= 0 ? req.url.substr(req.url.indexOf('?') + 1) : '';
    if (req.body !== null) {
      ui.request.appendChild(el('div', 'note', 'Content-Type: application/x-www-form-urlencoded (Shift_JIS)'));
      var body = el('div', 'line wire');
      body.id = 'request-body';
      body.textContent = req.body;
      ui.request.appendChild(body);
      query = req.body;
    }
    if (query) {
      var table = el('table', 'decoded');
      table.id = 'request-values';
      query.split('&').filter(Boolean).forEach(function (kv) {
        var eq = kv.indexOf('=');
        var tr = el('tr');
        tr.appendChild(el('td', '', decode(unescapeBytes(eq < 0 ? kv : kv.substr(0, eq)))));
        tr.appendChild(el('td', '', eq < 0 ? '' : decode(unescapeBytes(kv.substr(eq + 1)))));
        table.appendChild(tr);
      });
      ui.request.appendChild(table);
    }
  }

  function drawVars() {
    ui.vars.textContent = '';
    var depth = 0;
    for (var a = state.activity; a; a = a.caller) depth++;
    var names = Object.keys(state.activity.vars).sort();
    var head = el('tr');
    head.appendChild(el('th', '', 'activity ' + depth));
    head.appendChild(el('th', '', names.length ? '' : '(no variables)'));
    ui.vars.appendChild(head);
    names.forEach(function (n) {
      var tr = el('tr');
      tr.appendChild(el('td', '', decode(n)));
      tr.appendChild(el('td', '', decode(state.activity.vars[n])));
      ui.vars.appendChild(tr);
    });
  }

  function drawCards() {
    ui.cards.textContent = '';
    deck.cards.forEach(function (card) {
      var div = el('div', 'card');
      div.appendChild(el('span', 'cname', card.name !== null ? '#' + decode(card.name) : '(first card)'));
      div.appendChild(el('span', 'ckind', card.kind.toUpperCase()));
      var text = '';
      function itemsText(items) {
        items.forEach(function (it) {
          if (it.k === 'text') text += decode(partsText(it.parts)).replace(/\s+/g, ' ');
          else if (it.k === 'br') text += ' / ';
          else if (it.k === 'a') { text += '['; itemsText(it.body); text += ']'; }
          else if (it.k === 'img') text += 'ICON' in it.opts ? '{icon ' + it.opts.ICON + '}' : '{' + decode(it.opts.ALT || it.opts.SRC || '') + '}';
        });
      }
      itemsText(card.body);
      card.ces.forEach(function (ce, i) { text += ' (' + (i + 1) + ') '; itemsText(ce.body); });
      for (var type in card.actions) {
        var t = card.actions[type];
        text += ' ' + type + ': ' + decode(partsText(t.TASK)) + (t.DEST ? ' ' + decode(partsText(t.DEST)) : '') +
                (t.VARS ? ' VARS=' + decode(partsText(t.VARS)) : '') + (t.RETVALS ? ' RETVALS=' + decode(partsText(t.RETVALS)) : '');
      }
      div.appendChild(el('div', 'ctext', text.replace(/\s+/g, ' ').trim()));
      ui.cards.appendChild(div);
    });
    ui.warnings.textContent = '';
    if (!warnings.length) ui.warnings.appendChild(el('li', 'none', '(none)'));
    warnings.forEach(function (w) { ui.warnings.appendChild(el('li', '', w)); });
  }

  // -------------------------------------------------------------------------
  // Keys.

  // FORMAT: the typed value must match it (A a N X x M m, *f and nf).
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
      if (!(f in classes)) { notice('FORMAT character ' + f + ' is not understood; the value is taken as typed'); return true; }
      var n = 0;
      while (n < max && pos < chars.length && classes[f].test(chars[pos])) { n++; pos++; }
      if (n < min) return false;
    }
    return pos === chars.length;
  }

  function accept() {
    var top = cur();
    if (!top || state.view) return;
    var card = top.card;
    if (card.kind === 'entry') {
      var typed = top.entry || '';
      var format = card.parts.FORMAT ? decode(subst(card.parts.FORMAT, false)) : '';
      var emptyOk = card.opts.EMPTYOK && card.opts.EMPTYOK.toUpperCase() === 'TRUE';
      if (format && !(typed === '' && emptyOk) && !formatMatches(format, typed)) {
        state.entryError = 'The text does not fit FORMAT ' + format;
        return;
      }
      var bytes = encode(typed);
      if (bytes === null) { state.entryError = 'The text has characters that Shift_JIS cannot carry'; return; }
      var key = card.parts.KEY ? subst(card.parts.KEY, false) : '';
      if (key) state.activity.vars[key] = bytes;
      var act = actionFor('ACCEPT');
      if (act) runTask(act); else notice('ENTRY card ' + cardLabel(card) + ' has no ACCEPT action');
      return;
    }
    var stop = content.stops[top.focus];
    if (card.kind === 'choice' && stop && stop.ce !== undefined) {
      var ce = card.ces[stop.ce];
      var ckey = card.parts.KEY ? subst(card.parts.KEY, false) : '';
      if (ckey) state.activity.vars[ckey] = ce.task.VALUE ? subst(ce.task.VALUE, false) : '';
      if (card.parts.IKEY) state.activity.vars[subst(card.parts.IKEY, false)] = String(stop.ce + 1);
      if (ce.task.TASK || ce.task.DEST) runTask(ce.task);
      else if (actionFor('ACCEPT')) runTask(actionFor('ACCEPT'));
      return;
    }
    if (stop) runTask(stop.task);
    else if (actionFor('ACCEPT')) runTask(actionFor('ACCEPT'));
  }

  function press(k) {
    state.steps = 0;
    state.entryError = null;
    var top = cur();
    if (top && !state.view && top.entry !== null && ui.input) top.entry = ui.input.value;
    if (k === 'ACCEPT') accept();
    else if (k === 'PREV') {
      var a = actionFor('PREV');
      if (a && a.TASK) runTask(a); else back();
    } else if (k === 'SOFT1' || k === 'SOFT2') {
      var s = actionFor(k);
      if (s && s.TASK) runTask(s);
    } else if (k === 'UP' || k === 'DOWN') {
      if (!top) return;
      var n = content.stops.length;
      if (state.view) {
        state.viewScroll = Math.max(0, (state.viewScroll || 0) + (k === 'UP' ? -1 : 1));
      } else {
        // The focused link is brought onto the screen first, then the
        // focus moves one link; past the last link the screen scrolls.
        var row = top.focus >= 0 ? linkRow(content.rows, top.focus) : -1;
        var off = k === 'DOWN' ? row >= top.scroll + ROWS : row >= 0 && row < top.scroll;
        if (off) top.follow = true;
        else if (k === 'DOWN' && top.focus + 1 < n) { top.focus++; top.follow = true; }
        else if (k === 'UP' && top.focus > 0) { top.focus--; top.follow = true; }
        else top.scroll = Math.max(0, top.scroll + (k === 'UP' ? -1 : 1));
      }
    } else if (/^[0-9*#]$/.test(k)) {
      if (!top || state.view) return;
      var i = content.stops.findIndex(function (st) { return st.accesskey === k; });
      if (i >= 0) { top.focus = i; accept(); }
    }
    draw();
    if (state.entryError) showEntryError();
  }

  function showEntryError() {
    var e = el('div', 'entryerror', state.entryError);
    e.id = 'entry-error';
    ui.screen.appendChild(e);
  }

  function onLinkClick(e) {
    var top = cur();
    if (!top || state.view) return;
    top.focus = +e.currentTarget.dataset.link;
    press('ACCEPT');
  }

  function refocus() { if (ui.input) ui.input.focus(); else root.focus(); }

  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
    var inEntry = e.target === ui.input && ui.input;
    var k = null;
    if (e.key === 'Enter') k = 'ACCEPT';
    else if (e.key === 'Escape') k = 'PREV';
    else if (e.key === 'Backspace') k = inEntry && ui.input.value !== '' ? null : 'PREV';
    else if (e.key === 'ArrowUp') k = 'UP';
    else if (e.key === 'ArrowDown') k = 'DOWN';
    else if (e.key === 'F1') k = 'SOFT1';
    else if (e.key === 'F2') k = 'SOFT2';
    else if (!inEntry && /^[0-9*#]$/.test(e.key)) k = e.key;
    if (k === null) return;
    e.preventDefault();
    press(k);
  });

  // -------------------------------------------------------------------------
  // Start: the deck's first card, entered going forward.

  buildUi();
  root.tabIndex = -1;
  if (deck.cards.length) enter(deck.cards[0]);
  else halt('The deck has no card');
  drawCards();
  draw();
  if (!ui.input) root.focus();
  window.tarnwickPreview = {notices: notices, warnings: warnings, deck: deck, state: state};
})();
