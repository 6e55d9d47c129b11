// SPDX-License-Identifier: Apache-2.0
// Shift_JIS for the player: byte strings (one character per byte) split
// into characters, decoded to be shown, typed text encoded, and the
// handset's URL escapes.
'use strict';

var sjisDecoder = new TextDecoder('shift_jis');
var twoByte = {};   // "lead,trail" byte pair (as a 2-character byte string) -> character
var encodeMap = {}; // character -> byte string

function isLead(b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }
function isTrail(b) { return b >= 0x40 && b <= 0xfc && b !== 0x7f; }

// Every two-byte code is decoded once at load; the reverse gives the
// encoder for typed text.  As in the Shift_JIS encoder of browsers' forms,
// a character found both among the NEC-selected IBM extensions (lead bytes
// ED, EE) and the IBM extensions (FA..FC) is sent as the latter, and
// otherwise as its first code.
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
function chars(bytes) {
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
  return chars(bytes).map(function (c) { return c.text; }).join('');
}

// Returns the Shift_JIS bytes of text, or null when a character has none.
function encode(text) {
  var out = '';
  var list = Array.from(text);
  for (var i = 0; i < list.length; i++) {
    var ch = list[i];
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

// A byte string as it goes on the wire, shown: ASCII as it is, every
// other byte as %XX (so that raw bytes cannot look like other text).
function wire(bytes) {
  return bytes.replace(/[^\x20-\x7e]/g, function (c) { return '%' + hex2(c.charCodeAt(0)); });
}

// The bytes of a base64 text as a byte string.
function fromBase64(text) {
  if (typeof atob === 'function') return atob(text);
  return Buffer.from(text, 'base64').toString('latin1');
}

module.exports = {isLead: isLead, isTrail: isTrail, chars: chars, decode: decode, encode: encode,
                  hex2: hex2, escapeBytes: escapeBytes, unescapeBytes: unescapeBytes, wire: wire,
                  fromBase64: fromBase64};
