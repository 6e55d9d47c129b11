// SPDX-License-Identifier: Apache-2.0
// The gateway tests' origin responses: a status, a content type, a length
// (-1: unknown) and the URL they came from.
#ifndef TARNWICK_GATEWAY_TESTS_RESPONSE_HEADS_H
#define TARNWICK_GATEWAY_TESTS_RESPONSE_HEADS_H

#include "adaptation.h"

inline response_head make_head(int status, const char *type, long long length, const char *url) {
  response_head h;
  h.status = status;
  h.content_type = type;
  h.content_length = length;
  h.url = url;
  return h;
}

#endif
