// SPDX-License-Identifier: Apache-2.0
// The short deck a handset gets instead of a page that cannot be converted:
// the page could not be shown, why, in Japanese and in English, and a link
// to try again.
#ifndef TARNWICK_GATEWAY_ERROR_DECK_H
#define TARNWICK_GATEWAY_ERROR_DECK_H

#include <string>

enum class error_reason {
  none,
  too_large,        // detail: the limit in bytes
  unknown_charset,  // detail: the charset's name
  empty,            // the page has no bytes
  no_deck,          // the converter made no deck (a page cut off inside a tag)
  compressed,       // the page came with a Content-Encoding
  no_memory,
  no_converter,     // the converter could not be made; detail: why
  too_slow,         // the page took longer than the limit; detail: the limit in seconds
};

// The deck, in Shift_JIS, with a link to url (escaped for HDML).
std::string error_deck(error_reason why, const std::string &detail, const std::string &url);

// The English reason as one line for the log.
std::string error_log_text(error_reason why, const std::string &detail);

// Returns url made safe inside a single-quoted HDML attribute.
std::string hdml_url(const std::string &url);

#endif
