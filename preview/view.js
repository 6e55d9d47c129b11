// SPDX-License-Identifier: Apache-2.0
// The workbench page: the handset drawn from the machine's screen model,
// the keys and clicks that drive it, and the panes beside it (converter
// messages, deck size, requests, images, variables, cards, the deck and
// the page's source).  Everything here is DOM; the rest is in the modules.
'use strict';

var sjis = require('./sjis.js');
var deckLib = require('./deck.js');
var machineLib = require('./machine.js');
var survey = require('./survey.js');
var layout = require('./layout.js');
var sizesLib = require('./sizes.js');

var decode = sjis.decode;

function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function section(parent, title, id, tag) {
  parent.appendChild(el('h2', '', title));
  var body = el(tag || 'div', id);
  body.id = id;
  parent.appendChild(body);
  return body;
}


// Lines of a byte string decoded, for the deck and source panes.
function paneLines(bytes) {
  var text = decode(bytes).replace(/\r\n?/g, '\n');
  var lines = text.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function start(config, root) {
  var ui = {};
  var raw = config.deck !== null && config.deck !== undefined ? sjis.fromBase64(config.deck) : null;
  var source = config.source ? sjis.fromBase64(config.source) : null;
  // --split: every part of the chain, each with the URL its next-part
  // link asks for; the handset plays the one it is led to.
  var chain = raw !== null && config.parts && config.part >= 1 && config.part <= config.parts.length
    ? config.parts.map(function (p) {
      var bytes = sjis.fromBase64(p.deck);
      return {raw: bytes, deck: deckLib.parse(bytes), url: p.url, sizes: p.sizes};
    }) : null;
  var partNo = chain ? config.part : 0;
  var deck = chain ? chain[partNo - 1].deck : raw !== null ? deckLib.parse(raw) : null;
  if (chain) raw = chain[partNo - 1].raw;
  var sizes = chain ? chain[partNo - 1].sizes : config.sizes || null;
  var warnings = deck ? deckLib.analyse(deck) : [];
  // --images: the deck's images as the handset gets them, by SRC.
  var pictures = {}, imageNotes = {};
  (config.images || []).forEach(function (im) {
    imageNotes[im[0]] = im[2];
    var size = im[1] ? layout.bmpSize(sjis.fromBase64(im[1])) : null;
    if (size) pictures[im[0]] = {data: im[1], width: size.width, height: size.height};
  });
  function fetchPart(url) {
    for (var i = 0; chain && i < chain.length; i++) if (chain[i].url === url) return chain[i].deck;
    return null;
  }
  var machine = deck ? new machineLib.Machine(deck, {columns: config.columns, rows: config.rows, icons: config.icons,
                                                     pictures: pictures, fetch: chain ? fetchPart : null}) : null;
  var model = null;
  // deck line -> source lines, and source line -> deck lines, when the
  // converter recorded them.
  var toSource = {}, toDeck = {};
  (config.lineMap || []).forEach(function (m) {
    (toSource[m[0]] = toSource[m[0]] || []).push(m[1]);
    (toDeck[m[1]] = toDeck[m[1]] || []).push(m[0]);
  });

  root.textContent = '';
  root.tabIndex = -1;

  // --- The head: deck size and the converter's messages.
  var head = el('div', 'head');
  root.appendChild(head);
  var gauge = el('div', 'gauge');
  gauge.id = 'gauge';
  head.appendChild(gauge);
  var max = config.maxDeck || 1492;
  function drawGauge() {
    var size = raw !== null ? raw.length : 0;
    gauge.textContent = '';
    gauge.classList.remove('over', 'within');
    if (raw !== null) {
      var over = size > max;
      gauge.classList.add(over ? 'over' : 'within');
      var bar = el('div', 'bar');
      var fill = el('div', 'fill');
      fill.style.width = Math.min(100, size * 100 / max).toFixed(1) + '%';
      bar.appendChild(fill);
      gauge.appendChild(bar);
      gauge.appendChild(el('span', 'gaugetext', sizesLib.gaugeText(size, max, partNo, chain ? chain.length : 0)));
    } else {
      gauge.classList.add('nodeck');
      gauge.appendChild(el('span', 'gaugetext', 'No deck'));
    }
  }
  drawGauge();
  // Why the deck is big: its bytes by kind and its five largest items,
  // each marked in the deck pane when pointed at (and kept when clicked).
  var sizePane = el('div', 'sizes');
  sizePane.id = 'sizes';
  head.appendChild(sizePane);
  var chosenItem = null;
  function drawSizes() {
    sizePane.textContent = '';
    chosenItem = null;
    if (!sizes) { sizePane.style.display = 'none'; return; }
    sizePane.style.display = '';
    sizePane.appendChild(el('div', 'sizekinds', sizesLib.kindLines(sizes.kinds).join(' · ') || '(no cards)'));
    var list = el('ol', 'largest');
    list.id = 'largest';
    sizes.largest.forEach(function (item, i) {
      var li = el('li', 'sizeitem', decode(item[0]));
      li.id = 'largest-' + (i + 1);
      li.title = 'Mark its bytes in the deck pane';
      li.addEventListener('mouseenter', function () { markBytes(item[1], false); });
      li.addEventListener('mouseleave', function () { markBytes(chosenItem ? chosenItem[1] : [], false); });
      li.addEventListener('click', function () {
        chosenItem = chosenItem === item ? null : item;
        list.querySelectorAll('.chosen').forEach(function (e) { e.classList.remove('chosen'); });
        if (chosenItem) li.classList.add('chosen');
        markBytes(chosenItem ? item[1] : [], true);
      });
      list.appendChild(li);
    });
    sizePane.appendChild(list);
  }
  drawSizes();
  var messages = el('ul', 'messages');
  messages.id = 'messages';
  head.appendChild(messages);
  (config.messages || []).forEach(function (m) {
    var li = el('li', /^warning/.test(m) ? 'warn' : 'error');
    var at = /\bline (\d+)\b/.exec(m);
    if (at && source !== null) {
      li.appendChild(document.createTextNode(m.substr(0, at.index)));
      var a = el('a', 'srcref', at[0]);
      a.href = '#src-' + at[1];
      a.dataset.line = at[1];
      a.addEventListener('click', function (e) { e.preventDefault(); highlight([], [+at[1]], true); });
      li.appendChild(a);
      li.appendChild(document.createTextNode(m.substr(at.index + at[0].length)));
    } else {
      li.textContent = m;
    }
    messages.appendChild(li);
  });
  if (raw === null) {
    var why = el('div', 'nodeckwhy', 'The converter made no deck from this page' +
                 ((config.messages || []).length ? '; its messages are above.' : ' (it gave no message).'));
    why.id = 'no-deck';
    head.appendChild(why);
  }

  // --- The three panes: handset, deck, source.
  var panes = el('div', 'panes');
  root.appendChild(panes);
  var handset = el('div', 'handset');
  panes.appendChild(handset);
  var display = el('div', 'display');
  display.style.setProperty('--columns', config.columns);
  display.style.setProperty('--rows', config.rows);
  ui.title = el('div', 'title');
  ui.title.id = 'title';
  ui.screen = el('div', 'screen');
  ui.screen.id = 'screen';
  ui.scrollbar = el('div', 'scrollbar');
  ui.soft = el('div', 'softkeys');
  ui.soft.id = 'softkeys';
  display.appendChild(ui.title);
  var screenWrap = el('div', 'screenwrap');
  screenWrap.appendChild(ui.screen);
  screenWrap.appendChild(ui.scrollbar);
  display.appendChild(screenWrap);
  display.appendChild(ui.soft);
  handset.appendChild(display);
  var keys = el('div', 'keys');
  function key(label, id, k) {
    var b = el('button', 'key', label);
    b.id = 'key-' + id;
    b.type = 'button';
    b.addEventListener('click', function (e) { e.preventDefault(); press(k); refocus(); });
    keys.appendChild(b);
  }
  key('SOFT1', 'soft1', 'SOFT1');
  key('▲', 'up', 'UP');
  key('SOFT2', 'soft2', 'SOFT2');
  key('PREV', 'prev', 'PREV');
  key('▼', 'down', 'DOWN');
  key('OK', 'accept', 'ACCEPT');
  ['1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'].forEach(function (d) {
    key(d, d === '*' ? 'star' : d === '#' ? 'hash' : d, d);
  });
  handset.appendChild(keys);

  function fillPane(pre, lines, prefix) {
    pre.textContent = '';
    lines.forEach(function (text, i) {
      var row = el('div', 'codeline');
      row.id = prefix + (i + 1);
      row.dataset.line = i + 1;
      row.appendChild(el('span', 'lineno', String(i + 1)));
      row.appendChild(el('span', 'linetext', text || ' '));
      pre.appendChild(row);
    });
  }
  function codePane(title, id, lines, prefix) {
    var box = el('div', 'pane');
    var h = el('h2', '', title);
    box.appendChild(h);
    var pre = el('div', 'code');
    pre.id = id;
    pre.heading = h;
    fillPane(pre, lines, prefix);
    box.appendChild(pre);
    panes.appendChild(box);
    return pre;
  }
  function deckTitle() { return chain ? 'Deck (part ' + partNo + ' of ' + chain.length + ')' : 'Deck'; }
  ui.deckPane = codePane(deckTitle(), 'deck-pane', raw !== null ? paneLines(raw) : [], 'deck-');
  ui.sourcePane = codePane('Page source' + (source === null ? ' (not given)' : ''), 'source-pane',
                           source !== null ? paneLines(source) : [], 'src-');

  // Highlights deck lines and source lines; scroll: bring them into view.
  // cols ({src: {line, start, end}, deck: {...}}): the link's columns of
  // its source line and of its deck line, marked within them and scrolled
  // to (a page on one line is one long line, and so is its deck).
  function highlight(deckLines, srcLines, scroll, cols) {
    [ui.deckPane, ui.sourcePane].forEach(function (pane) {
      pane.querySelectorAll('.hl').forEach(function (e) { e.classList.remove('hl'); });
      pane.querySelectorAll('.hlcols').forEach(function (e) {
        var text = e.parentNode;
        text.textContent = text.textContent;
      });
    });
    function mark(prefix, lines, pane) {
      var first = null;
      lines.forEach(function (n) {
        var row = document.getElementById(prefix + n);
        if (row) { row.classList.add('hl'); if (!first) first = row; }
      });
      if (first && scroll !== false) pane.scrollTop = first.offsetTop - pane.offsetTop - 20;
    }
    mark('deck-', deckLines, ui.deckPane);
    mark('src-', srcLines, ui.sourcePane);
    function markCols(prefix, at, pane) {
      var row = at ? document.getElementById(prefix + at.line) : null;
      if (row) {
        var text = row.querySelector('.linetext'), whole = text.textContent;
        var span = el('mark', 'hlcols', whole.slice(at.start, at.end));
        text.textContent = whole.slice(0, at.start);
        text.appendChild(span);
        text.appendChild(document.createTextNode(whole.slice(at.end)));
        if (scroll !== false) {
          // Sideways only when the link's columns are not in view from the
          // line's start, then to just before them.
          pane.scrollLeft = 0;
          var box = pane.getBoundingClientRect(), rect = span.getBoundingClientRect();
          if (rect.right > box.left + pane.clientWidth) pane.scrollLeft = rect.left - box.left - 100;
        }
      } else if (scroll !== false) {
        pane.scrollLeft = 0;
      }
    }
    markCols('src-', cols ? cols.src : null, ui.sourcePane);
    markCols('deck-', cols ? cols.deck : null, ui.deckPane);
  }
  // The columns of its page line that a link came from, when it came from
  // one line and they can be told.
  var sourceText = source !== null ? paneLines(source) : [];
  var deckText = raw !== null ? paneLines(raw) : [];
  // Marks the bytes of the deck that the spans ([[b, e], ...]) cover, in
  // the deck pane (the lines they touch, and their columns in them).
  function markBytes(spans, scroll) {
    ui.deckPane.querySelectorAll('.sizehl').forEach(function (row) {
      row.classList.remove('sizehl');
      var text = row.querySelector('.linetext');
      text.textContent = deckText[+row.dataset.line - 1] || ' ';
    });
    var byLine = {};
    sizesLib.spanSegments(raw || '', spans).forEach(function (s) { (byLine[s.line] = byLine[s.line] || []).push(s); });
    var first = null;
    Object.keys(byLine).forEach(function (n) {
      var row = document.getElementById('deck-' + n);
      if (!row) return;
      row.classList.add('sizehl');
      if (!first || +n < +first.dataset.line) first = row;
      var text = row.querySelector('.linetext'), whole = deckText[+n - 1] || '', at = 0;
      text.textContent = '';
      byLine[n].sort(function (a, b) { return a.start - b.start; }).forEach(function (s) {
        if (s.start > at) text.appendChild(document.createTextNode(whole.slice(at, s.start)));
        text.appendChild(el('mark', 'sizebytes', whole.slice(Math.max(at, s.start), s.end)));
        at = Math.max(at, s.end);
      });
      text.appendChild(document.createTextNode(whole.slice(at) || (at ? '' : ' ')));
    });
    if (first && scroll) ui.deckPane.scrollTop = first.offsetTop - ui.deckPane.offsetTop - 20;
  }
  // The handset was led to another part of the chain: the panes show it.
  function showPart(d) {
    for (var i = 0; i < chain.length; i++) if (chain[i].deck === d) break;
    if (i === chain.length) return;
    partNo = i + 1;
    deck = d;
    raw = chain[i].raw;
    sizes = chain[i].sizes;
    warnings = deckLib.analyse(deck);
    deckText = paneLines(raw);
    ui.deckPane.heading.textContent = deckTitle();
    fillPane(ui.deckPane, deckText, 'deck-');
    drawGauge();
    drawSizes();
    drawCards();
    drawTargets();
    drawImages();
  }
  function linkColumns(stop) {
    if (!stop || stop.ce !== undefined || !stop.line) return null;
    var out = {src: null, deck: null};
    // In the deck: the link's <A> among those of its line, in order.
    var inLine = -1, onLine = 0;
    deckLib.eachTask(deck, function (task, where, card, kind, item) {
      if (kind !== 'link' || !item || item.line !== stop.line) return;
      if (task === stop.task) inLine = onLine;
      onLine++;
    });
    var tags = survey.deckLinks(deckText[stop.line - 1] || '');
    if (inLine >= 0 && tags.length === onLine) out.deck = {line: stop.line, start: tags[inLine].start, end: tags[inLine].end};
    // In the page: among the links the deck has from the same page line.
    var lines = sourceOf([stop.line]);
    if (lines.length === 1 && sourceText[lines[0] - 1]) {
      var ordinal = -1, count = 0;
      deckLib.eachTask(deck, function (task, where, card, kind, item) {
        if (kind !== 'link' || !item || (toSource[item.line] || []).indexOf(lines[0]) < 0) return;
        if (task === stop.task) ordinal = count;
        count++;
      });
      var at = ordinal < 0 ? null : survey.linkColumns(sourceText[lines[0] - 1], ordinal, count,
                                                       stop.task.DEST ? decode(deckLib.partsText(stop.task.DEST)) : '');
      if (at) out.src = {line: lines[0], start: at.start, end: at.end};
    }
    return out;
  }
  function sourceOf(deckLines) {
    var out = [];
    deckLines.forEach(function (n) { (toSource[n] || []).forEach(function (s) { if (out.indexOf(s) < 0) out.push(s); }); });
    return out;
  }
  function range(a, b) { var out = []; for (var i = a; i <= b; i++) out.push(i); return out; }
  function cardLines(card) { return range(card.line, card.endLine || card.line); }
  ui.sourcePane.addEventListener('click', function (e) {
    var row = e.target.closest('.codeline');
    if (!row) return;
    var n = +row.dataset.line;
    highlight(toDeck[n] || [], [n], false);
  });

  // --- The side: notices, request, where things go, images, warnings,
  // variables, cards.
  var side = el('div', 'side');
  root.appendChild(side);
  var col1 = el('div', 'col');
  var col2 = el('div', 'col');
  side.appendChild(col1);
  side.appendChild(col2);
  ui.notices = el('div', 'notices');
  ui.notices.id = 'notices';
  col1.appendChild(ui.notices);
  // The key legend: the computer's keys for the handset's, from the table
  // the page's key handler reads.
  var legend = section(col1, 'Keys', 'key-legend', 'table');
  machineLib.KEYBOARD.forEach(function (row) {
    var tr = el('tr');
    tr.dataset.keys = row.keys.join(' ');
    tr.appendChild(el('th', '', row.label));
    tr.appendChild(el('td', '', row.does));
    legend.appendChild(tr);
  });
  var click = el('tr');
  click.appendChild(el('th', '', 'Click'));
  click.appendChild(el('td', '', 'a link on the screen follows it; a card in Cards shows it; a line of the page ' +
                       'source marks the deck lines it gave'));
  legend.appendChild(click);
  ui.request = section(col1, 'Request', 'request');
  ui.history = section(col1, 'Requests made', 'history', 'ol');
  ui.vars = section(col1, 'Variables', 'vars', 'table');
  ui.warnings = section(col1, 'Warnings', 'warnings', 'ul');
  ui.cards = section(col1, 'Cards', 'cards');
  var twin = config.twin || null;
  ui.targets = section(col2, 'Where things go' + (config.baseUrl ? ' (from ' + config.baseUrl + ')' : '') +
                       (twin ? ' as the twin in ' + decode(twin.dst) + ' serves them' : ''), 'targets');
  ui.images = section(col2, 'Images', 'images');

  function drawModel() {
    var m = model;
    if (chain && machine.deck !== deck) showPart(machine.deck);
    ui.title.textContent = m.title || '\u00a0';
    ui.screen.textContent = '';
    ui.screen.className = 'screen kind-' + m.kind;
    ui.input = null;
    m.rows.forEach(function (row) { ui.screen.appendChild(drawRow(row, m.focus)); });
    if (m.entry) ui.screen.appendChild(entryRow(m.entry));
    ui.scrollbar.style.visibility = m.more.any ? 'visible' : 'hidden';
    ui.scrollbar.textContent = '';
    ui.scrollbar.appendChild(el('span', '', m.more.up ? '▲' : '\u00a0'));
    ui.scrollbar.appendChild(el('span', '', m.more.down ? '▼' : '\u00a0'));
    ui.soft.textContent = '';
    ['soft1', 'accept', 'soft2'].forEach(function (k, i) {
      ui.soft.appendChild(el('span', 'soft soft-' + k, m.soft[i] || '\u00a0'));
    });
    if (m.entryError) {
      var e = el('div', 'entryerror', m.entryError);
      e.id = 'entry-error';
      ui.screen.appendChild(e);
    }
    drawNotices(m.notices);
    drawRequest(m.request);
    drawHistory(m.requests);
    drawVars(m);
    Array.prototype.forEach.call(ui.cards.children, function (c) { c.classList.toggle('current', +c.dataset.card === m.card); });
    if (m.card >= 0) {
      var card = deck.cards[m.card];
      var lines = m.link && m.link.line ? [m.link.line] : cardLines(card);
      highlight(lines, sourceOf(lines), true, m.link ? linkColumns(m.link) : null);
    }
    if (ui.input) ui.input.focus();
  }

  function drawRow(row, focus) {
    var div = el('div', 'row');
    if (row.picture) {
      var img = el('img', 'picture');
      img.src = 'data:image/bmp;base64,' + row.picture.data;
      img.alt = row.picture.alt;
      img.width = row.picture.width;
      img.height = row.picture.height;
      if (row.picture.link !== null) {
        img.dataset.link = row.picture.link;
        if (row.picture.link === focus) img.classList.add('focus');
        img.addEventListener('click', onLinkClick);
      }
      div.appendChild(img);
    }
    var pad = row.align === 'center' ? Math.floor((config.columns - row.width) / 2) : row.align === 'right' ? config.columns - row.width : 0;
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

  function entryRow(entry) {
    var div = el('div', 'row entryrow');
    var input = el('input', 'entry');
    input.id = 'entry';
    input.type = entry.masked ? 'password' : 'text';
    input.setAttribute('autocomplete', 'off');
    input.value = entry.value;
    div.appendChild(input);
    ui.input = input;
    return div;
  }

  function drawNotices(list) {
    ui.notices.textContent = '';
    ui.notices.style.display = list.length ? '' : 'none';
    if (!list.length) return;
    ui.notices.appendChild(el('div', 'noticehead', 'Not understood by the preview:'));
    list.forEach(function (n) { ui.notices.appendChild(el('div', 'notice', n)); });
  }

  function requestSummary(req) {
    if (req.type === 'mail') return 'mail to ' + decode(req.fields.to);
    if (req.type === 'call') return 'call ' + decode(req.number);
    return req.method + ' ' + decode(req.url) + (req.body !== null ? ' (' + req.body.length + ' bytes of data)' : '');
  }

  function drawRequest(req) {
    ui.request.textContent = '';
    if (!req) { ui.request.appendChild(el('div', 'none', '(none yet)')); return; }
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
    // The wire as it is, raw bytes as %XX so that they cannot pass for
    // other characters; their text is in the table below.
    var line = el('div', 'line wire');
    line.id = 'request-line';
    line.textContent = req.method + ' ' + sjis.wire(req.url);
    ui.request.appendChild(line);
    if (/[^\x20-\x7e]/.test(req.url)) ui.request.appendChild(el('div', 'note', 'the URL holds raw bytes (shown as %XX): the handset sends them unescaped'));
    if (req.relative) {
      var resolved = config.baseUrl ? survey.resolve(req.url, config.baseUrl) : null;
      ui.request.appendChild(el('div', 'note', resolved ? 'resolves to ' + resolved : 'relative to the deck\'s own URL'));
    }
    var query = req.url.indexOf('?') >= 0 ? req.url.substr(req.url.indexOf('?') + 1) : '';
    if (req.body !== null) {
      ui.request.appendChild(el('div', 'note', 'Content-Type: application/x-www-form-urlencoded (Shift_JIS)'));
      var body = el('div', 'line wire');
      body.id = 'request-body';
      body.textContent = sjis.wire(req.body);
      ui.request.appendChild(body);
      query = req.body;
    }
    if (query) {
      var table = el('table', 'decoded');
      table.id = 'request-values';
      query.split('&').filter(Boolean).forEach(function (kv) {
        var eq = kv.indexOf('=');
        var tr = el('tr');
        tr.appendChild(el('td', '', decode(sjis.unescapeBytes(eq < 0 ? kv : kv.substr(0, eq)))));
        tr.appendChild(el('td', '', eq < 0 ? '' : decode(sjis.unescapeBytes(kv.substr(eq + 1)))));
        table.appendChild(tr);
      });
      ui.request.appendChild(table);
    }
  }

  function drawHistory(list) {
    ui.history.textContent = '';
    if (!list.length) { ui.history.appendChild(el('li', 'none', '(none yet)')); return; }
    list.forEach(function (req) { ui.history.appendChild(el('li', '', requestSummary(req))); });
  }

  function drawVars(m) {
    ui.vars.textContent = '';
    var head = el('tr');
    head.appendChild(el('th', '', 'activity ' + m.depth));
    head.appendChild(el('th', '', m.vars.length ? '' : '(no variables)'));
    ui.vars.appendChild(head);
    m.vars.forEach(function (nv) {
      var tr = el('tr');
      tr.appendChild(el('td', '', decode(nv[0])));
      tr.appendChild(el('td', '', decode(nv[1])));
      ui.vars.appendChild(tr);
    });
  }

  // Each card's bytes (by its index), from the sizes the program measured:
  // the cards by name, in order, the n-th card of a name for the n-th.
  function cardBytes() {
    var out = [], byName = {}, used = {};
    if (!sizes || !sizes.cards) return out;
    sizes.cards.forEach(function (c) { var n = decode(c[0]); (byName[n] = byName[n] || []).push(c[1]); });
    deck.cards.forEach(function (card) {
      var name = card.name !== null ? decode(card.name) : '', k = used[name] || 0;
      used[name] = k + 1;
      out.push(byName[name] && k < byName[name].length ? byName[name][k] : null);
    });
    return out;
  }
  function drawCards() {
    ui.cards.textContent = '';
    var bytesOf = cardBytes();
    deck.cards.forEach(function (card) {
      var div = el('div', 'card');
      div.dataset.card = card.index;
      div.title = 'Show this card';
      div.appendChild(el('span', 'cname', card.name !== null ? '#' + decode(card.name) : '(first card)'));
      div.appendChild(el('span', 'ckind', card.kind.toUpperCase()));
      var bytes = bytesOf[card.index];
      if (bytes !== null && bytes !== undefined) div.appendChild(el('span', 'cbytes', sizesLib.thousands(bytes) + ' bytes'));
      var text = '';
      function itemsText(items) {
        items.forEach(function (it) {
          if (it.k === 'text') text += decode(deckLib.partsText(it.parts)).replace(/\s+/g, ' ');
          else if (it.k === 'br') text += ' / ';
          else if (it.k === 'a') { text += '['; itemsText(it.body); text += ']'; }
          else if (it.k === 'img') text += 'ICON' in it.opts ? '{icon ' + it.opts.ICON + '}' : '{' + decode(it.opts.ALT || it.opts.SRC || '') + '}';
        });
      }
      itemsText(card.body);
      card.ces.forEach(function (ce, i) { text += ' (' + (i + 1) + ') '; itemsText(ce.body); });
      for (var type in card.actions) {
        var t = card.actions[type];
        text += ' ' + type + ': ' + decode(deckLib.partsText(t.TASK)) + (t.DEST ? ' ' + decode(deckLib.partsText(t.DEST)) : '') +
                (t.VARS ? ' VARS=' + decode(deckLib.partsText(t.VARS)) : '') + (t.RETVALS ? ' RETVALS=' + decode(deckLib.partsText(t.RETVALS)) : '');
      }
      div.appendChild(el('div', 'ctext', text.replace(/\s+/g, ' ').trim()));
      div.addEventListener('click', function () {
        model = machine.visit(card.index);
        drawModel();
        highlight(cardLines(card), sourceOf(cardLines(card)), true);
        refocus();
      });
      ui.cards.appendChild(div);
    });
    ui.warnings.textContent = '';
    if (!warnings.length) ui.warnings.appendChild(el('li', 'none', '(none)'));
    warnings.forEach(function (w) { ui.warnings.appendChild(el('li', '', w)); });
  }

  function drawTargets() {
    var list = survey.requests(deck, config.baseUrl || '');
    ui.targets.textContent = '';
    if (!list.length) { ui.targets.appendChild(el('div', 'none', '(the deck makes no request)')); return; }
    if (twin && twin.page === null)
      ui.targets.appendChild(el('div', 'twinplace', 'The page is none of the twin\'s pages (its manifest names none ' +
                                'whose path ends the file\'s): its links resolve from ' +
                                (config.baseUrl ? config.baseUrl : 'the twin\'s top folder') + '.'));
    list.forEach(function (r) {
      var answer = r.type === 'http' ? survey.twinAnswer(twin, r.raw, false) : null;
      var div = el('div', 'target' + (r.differs.length ? ' differs' : '') + (r.leaves === 'site' ? ' leaves' : '') +
                   (answer ? ' twin-' + answer.what + (answer.broken ? ' broken' : '') : ''));
      div.dataset.line = r.line;
      var what = r.type === 'http' ? r.method + ' ' + r.target : r.type === 'mail' ? 'mail ' + r.target.replace(/^mailto:/i, '') : 'call ' + r.target.replace(/^tel:/i, '');
      div.appendChild(el('div', 'twhat', what));
      div.appendChild(el('div', 'twhere', r.where + (r.leaves === 'site' ? ' · leaves the site' : ' · leaves the deck')));
      if (r.resolved && r.resolved !== r.target) div.appendChild(el('div', 'tres', '→ ' + r.resolved));
      if (r.pairs.length) {
        var table = el('table', 'pairs');
        r.pairs.forEach(function (p) {
          var tr = el('tr');
          tr.appendChild(el('td', '', p[0]));
          tr.appendChild(el('td', '', p[1]));
          table.appendChild(tr);
        });
        div.appendChild(table);
      }
      r.differs.forEach(function (d) { div.appendChild(el('div', 'tdiff', '≠ browser: ' + d)); });
      if (answer && answer.what !== 'external')
        div.appendChild(el('div', 'ttwin', 'twin: ' + answer.what.replace(/-/g, ' ') + (answer.why ? ' — ' + decode(answer.why) : '')));
      div.addEventListener('click', function () { highlight([r.line], sourceOf([r.line]), true); });
      ui.targets.appendChild(div);
    });
  }

  function drawImages() {
    var list = survey.images(deck);
    ui.images.textContent = '';
    if (!list.length) { ui.images.appendChild(el('div', 'none', '(the deck links no image)')); return; }
    var table = el('table', 'imagelist');
    var head = el('tr');
    var given = config.images !== undefined && config.images.length > 0;
    ['source', 'ALT', 'on a handset'].concat(given ? [twin ? 'in the twin' : 'from --images'] : []).forEach(function (h) { head.appendChild(el('th', '', h)); });
    table.appendChild(head);
    list.forEach(function (im) {
      // --twin: what the twin serves decides, not the source's type.
      var answer = im.icon === null ? survey.twinAnswer(twin, im.raw, true) : null;
      var shows = answer ? answer.what === 'image' : im.shows;
      var tr = el('tr', shows ? 'shows' : 'needs');
      tr.appendChild(el('td', '', im.icon !== null ? 'icon ' + im.icon : im.src));
      tr.appendChild(el('td', '', im.alt === null ? '(none)' : im.alt));
      tr.appendChild(el('td', '', im.type === 'icon' ? 'yes (built-in icon)' :
                        answer ? (shows ? 'yes (the twin\'s BMP)' : 'no: ' + (answer.what === 'external' ? 'on another host' : answer.what.replace(/-/g, ' '))) :
                        im.shows ? 'yes (BMP)' :
                        im.type === 'unknown' ? 'unknown type: may not show' :
                        'no: ' + im.type + ' needs the gateway\'s or the site converter\'s transcoding'));
      if (given) {
        var pic = im.icon === null ? pictures[im.raw] : null;
        tr.appendChild(el('td', 'imnote', (im.icon === null && im.raw in imageNotes ? decode(imageNotes[im.raw]) : '') +
                          (pic ? ' (' + pic.width + '×' + pic.height + ')' : '')));
      }
      tr.addEventListener('click', function () { highlight([im.line], sourceOf([im.line]), true); });
      table.appendChild(tr);
    });
    ui.images.appendChild(table);
  }

  function typed() { return ui.input ? ui.input.value : undefined; }
  function press(k) { model = machine.press(k, typed()); drawModel(); }
  function onLinkClick(e) {
    if (model.view) return;
    model = machine.follow(+e.currentTarget.dataset.link, typed());
    drawModel();
  }
  function refocus() { if (ui.input) ui.input.focus(); else root.focus(); }

  if (!deck) {
    ui.screen.appendChild(el('div', 'row sys', 'No deck'));
    window.tarnwickPreview = {deck: null, notices: [], warnings: []};
    return;
  }

  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
    var inEntry = !!ui.input && e.target === ui.input;
    var k = machineLib.keyFor(e.key, inEntry, inEntry ? ui.input.value : '');
    if (k === null) return;
    e.preventDefault();
    press(k);
  });

  drawCards();
  drawTargets();
  drawImages();
  model = machine.screen();
  drawModel();
  if (!ui.input) root.focus();
  window.tarnwickPreview = {notices: machine.notices, warnings: warnings, deck: deck, machine: machine,
                            model: function () { return model; },
                            part: function () { return partNo; }, parts: chain ? chain.length : 0};
}

module.exports = {start: start};
