# SPDX-License-Identifier: Apache-2.0
# Writes OUTPUT, a C++ file that defines the NUL-terminated char array NAME
# holding the bytes of INPUT, every byte as a \x escape.  Run as cmake -P at
# build time.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
string(REGEX REPLACE "(\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..\\\\x..)"
       "\\1\"\n\"" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\nextern const char ${NAME}[];\nconst char ${NAME}[] =\n\"${bytes}\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
