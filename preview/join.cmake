# SPDX-License-Identifier: Apache-2.0
# Writes OUTPUT, the player's one script: each module of MODULES (file names
# in SOURCE_DIR, separated by commas, in an order where a module comes after those it requires)
# wrapped as a function of (module, exports, require), a small require that
# runs each once, and the start of the view.  Run as cmake -P at build time.
set(text "// The preview player, joined from its modules at build time; do not edit.\n(function () {\n'use strict';\nvar defined = {}, loaded = {};\nfunction require(name) {\n  if (!loaded[name]) {\n    var module = {exports: {}};\n    loaded[name] = module;\n    defined[name](module, module.exports, require);\n  }\n  return loaded[name].exports;\n}\n")
string(REPLACE "," ";" modules "${MODULES}")
foreach(m IN LISTS modules)
  file(READ "${SOURCE_DIR}/${m}" body)
  string(APPEND text "defined['./${m}'] = function (module, exports, require) {\n${body}};\n")
endforeach()
string(APPEND text "require('./view.js').start(window.TARNWICK_PREVIEW, document.getElementById('preview'));\n})();\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
