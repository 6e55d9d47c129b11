// SPDX-License-Identifier: Apache-2.0
// Laying out a card: pure functions from a card's items (and the values of
// its variables) to the rows of cells a screen of so many columns shows,
// and the focus stops of its links.
'use strict';

var sjis = require('./sjis.js');

// Cells of text: {text, width, cls, link}.
function textCells(bytes, cls, link) {
  return sjis.chars(bytes).map(function (c) { return {text: c.text, width: c.width, cls: cls, link: link}; });
}

function widthOf(cells) { return cells.reduce(function (a, c) { return a + c.width; }, 0); }

// The screen's pixels: a column and a row (as the page draws them).
var PIXELS = {column: 10, row: 22};

// The width and height of a BMP (a byte string), or null.
function bmpSize(bytes) {
  if (bytes.length < 26 || bytes.substr(0, 2) !== 'BM') return null;
  function int32(at) {
    return (bytes.charCodeAt(at) | bytes.charCodeAt(at + 1) << 8 | bytes.charCodeAt(at + 2) << 16 | bytes.charCodeAt(at + 3) << 24);
  }
  var w = int32(18), h = Math.abs(int32(22));
  return w > 0 && h > 0 ? {width: w, height: h} : null;
}

// Turns card items into logical lines {align, mode, cells}, and the list of
// focus stops.  ctx: {columns, icons, text(parts) -> bytes, pictures}: an
// image whose SRC is in pictures ({data, width, height}) is drawn, rows of
// its own tall, scaled down to the screen's width.
function layoutItems(items, lines, stops, ctx, linkIndex) {
  function newLine() { lines.push({align: 'left', mode: lines.length ? lines[lines.length - 1].mode : 'wrap', cells: []}); }
  // The line that takes content: a picture's line takes nothing more.
  function line() {
    if (lines[lines.length - 1].picture) newLine();
    return lines[lines.length - 1];
  }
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
      else addText(p.lit !== undefined ? p.lit : ctx.text([p]), link);
    });
  }
  function walk(list, link) {
    list.forEach(function (it) {
      if (it.k === 'text') addParts(it.parts, link);
      else if (it.k === 'br') { if (lines[lines.length - 1].picture) line(); else newLine(); }
      else if (it.k === 'align') { if (!line().cells.length) line().align = it.v; else { newLine(); line().align = it.v; } }
      else if (it.k === 'mode') line().mode = it.v;
      else if (it.k === 'tab') {
        var pad = 4 - widthOf(line().cells) % 4;
        for (var i = 0; i < pad; i++) line().cells.push({text: '\u00a0', width: 1, cls: '', link: link});
      } else if (it.k === 'img') {
        var pic = ctx.pictures && 'SRC' in it.opts && !('ICON' in it.opts) ? ctx.pictures[it.opts.SRC] : null;
        if (pic) {
          var w = Math.min(pic.width, ctx.columns * PIXELS.column);
          var h = Math.max(1, Math.round(pic.height * w / pic.width));
          // A line of the picture's own; a link's focus mark before it
          // goes with it.
          var ln = line();
          if (!ln.cells.every(function (c) { return c.cls === 'mark'; })) { newLine(); ln = lines[lines.length - 1]; }
          if (link !== null && !ln.cells.some(function (c) { return c.link === link; }))
            ln.cells.push({text: '', width: 0, cls: 'mark', link: link});
          ln.picture = {data: pic.data, width: w, height: h, rows: Math.max(1, Math.ceil(h / PIXELS.row)),
                        alt: sjis.decode(it.opts.ALT || ''), link: link};
        } else if ('ICON' in it.opts) {
          var n = parseInt(it.opts.ICON, 10);
          var cps = ctx.icons[n];
          if (cps) line().cells.push({text: String.fromCodePoint.apply(null, cps), width: 2, cls: 'icon', link: link, title: 'icon ' + n});
          else {
            // The number in one small frame, kept on one row.
            var digits = sjis.decode(String(it.opts.ICON)).slice(0, ctx.columns);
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
        stops.push({task: it.task, accesskey: it.task.ACCESSKEY ? ctx.text(it.task.ACCESSKEY) : '', line: it.line});
        // A zero-width cell that carries the focus mark, so that a link
        // with an empty label still shows where the focus is.
        line().cells.push({text: '', width: 0, cls: 'mark', link: index});
        walk(it.body, index);
      }
    });
  }
  walk(items, linkIndex === undefined ? null : linkIndex);
}

// The cut mark that ends a row cut at the screen's edge: it takes the last
// column, so that it is on the screen.
function cutMark() { return {text: '\u2026', width: 1, cls: 'cutmark', link: null}; }

// Wraps logical lines into screen rows: {cells, align, width, cut}.  A
// <LINE> row longer than the screen is cut, the cut mark in its last column.
function wrapLines(lines, columns) {
  var rows = [];
  lines = lines.slice();
  while (lines.length > 1 && !lines[lines.length - 1].picture &&
         !lines[lines.length - 1].cells.some(function (c) { return !c.space && (c.width || c.cls === 'mark'); })) lines.pop();
  lines.forEach(function (ln) {
    if (ln.picture) {
      // The picture on its first row, the rows it covers after it.
      rows.push({cells: ln.cells.slice(), align: 'left', width: 0, cut: false, picture: ln.picture});
      for (var k = 1; k < ln.picture.rows; k++) rows.push({cells: [], align: 'left', width: 0, cut: false, under: true});
      return;
    }
    var cells = ln.cells.slice();
    while (cells.length && cells[cells.length - 1].space) cells.pop();
    var row = [], width = 0, cut = false;
    function push() { rows.push({cells: row, align: ln.align, width: width, cut: cut}); row = []; width = 0; }
    for (var i = 0; i < cells.length; i++) {
      var c = cells[i];
      if (width + c.width > columns) {
        if (ln.mode === 'line') {
          cut = true;
          while (row.length && width + 1 > columns) width -= row.pop().width;
          row.push(cutMark());
          width += 1;
          break;
        }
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

// A title fitted to the screen's width: whole characters only, and "…" in
// the last column when it is cut.
function fitTitle(bytes, columns) {
  var cs = sjis.chars(bytes.replace(/[\r\n\t ]+/g, ' '));
  var total = cs.reduce(function (a, c) { return a + c.width; }, 0);
  if (total <= columns) return cs.map(function (c) { return c.text; }).join('');
  var out = '', width = 0;
  for (var i = 0; i < cs.length && width + cs[i].width <= columns - 1; i++) { out += cs[i].text; width += cs[i].width; }
  return out + '\u2026';
}

// A card laid out: {title, rows, stops}.  ctx: {columns, icons, text(parts)}.
function layoutCard(card, ctx) {
  var lines = [], stops = [];
  layoutItems(card.body, lines, stops, ctx);
  if (card.kind === 'choice') {
    card.ces.forEach(function (ce, i) {
      var index = stops.length;
      lines.push({align: 'left', mode: 'line', cells: textCells((i < 9 ? String(i + 1) : ' ') + ' ', 'cenum', index)});
      stops.push({task: ce.task, ce: i, accesskey: i < 9 ? String(i + 1) : '', line: ce.line});
      lines[lines.length - 1].cells.unshift({text: '', width: 0, cls: 'mark', link: index});
      layoutItems(ce.body, lines, [], ctx, index);
    });
  }
  return {title: card.parts.TITLE ? fitTitle(ctx.text(card.parts.TITLE), ctx.columns) : '',
          rows: wrapLines(lines, ctx.columns), stops: stops};
}

// Lines of the handset's own text (byte strings), wrapped.
function layoutText(texts, columns) {
  return wrapLines(texts.map(function (t) { return {align: 'left', mode: 'wrap', cells: textCells(t, 'sys', null)}; }), columns);
}

// The first row of link i, or -1.
function linkRow(rows, i) {
  return rows.findIndex(function (r) { return r.cells.some(function (c) { return c.link === i; }); });
}

module.exports = {PIXELS: PIXELS, bmpSize: bmpSize, textCells: textCells, layoutCard: layoutCard, layoutText: layoutText, wrapLines: wrapLines,
                  fitTitle: fitTitle, linkRow: linkRow};
