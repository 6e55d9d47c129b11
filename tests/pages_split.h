// SPDX-License-Identifier: Apache-2.0
// The table of tests/pages-split (pages-split.inc), read by the console
// program's tests and the library's.
#ifndef TARNWICK_TESTS_PAGES_SPLIT_H
#define TARNWICK_TESTS_PAGES_SPLIT_H

namespace {

struct SplitCase {
  const char *name;
  const char *options;
  int parts;
};

const SplitCase kSplitPages[] = {
#include "pages-split.inc"
};

}  // namespace

#endif
