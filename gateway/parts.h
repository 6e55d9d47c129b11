// SPDX-License-Identifier: Apache-2.0
// Chains of decks in the gateway: a handset whose deck limit is known (its
// x-up-devcap-max-pdu, or the MaxDeck directive) gets a page's deck as a
// chain of decks within that limit.  Part N of a page is the page's URL with
// the gateway's own query parameter tarnwick-part=N: the request's
// adaptation takes it out of the URL before the origin sees it and hands
// the number to the response's adaptation in the request header
// X-Tarnwick-Part; the response's adaptation converts the page and writes
// that part, with a next-part link to the page's URL with tarnwick-part=N+1.
// Shared by both front ends; it knows nothing of ICAP or eCAP.
#ifndef TARNWICK_GATEWAY_PARTS_H
#define TARNWICK_GATEWAY_PARTS_H

#include <string>

// The query parameter that names a part ("tarnwick-part"): the gateway's
// own in handsets' requests.
extern const char kPartParameter[];
// The request header that carries the part's number from the request's
// adaptation to the response's ("X-Tarnwick-Part"); Squid keeps it from the
// origin (squid-tarnwick.conf).  Without it (no tarnwick_parts in Squid), the
// response's adaptation takes the part from the URL's parameter.
extern const char kPartHeader[];

// The deck limits taken, in bytes: a handset's x-up-devcap-max-pdu below
// the smallest is ignored (no handset takes less; 10-byte parts would be a
// deck per word), one above the largest is taken as the largest.
const long kSmallestDeckLimit = 1000;
const long kLargestDeckLimit = 65535;

// The largest part number taken; a larger one is no number.
const long kLargestPart = 1000000;

// Takes every tarnwick-part parameter out of the query of url (a request
// target: an absolute URL or a path).  Returns true when there was one;
// *part is then the number the last one gives (0 when it gives none in
// 1 .. kLargestPart).  A query left empty loses its '?'.
bool strip_part_parameter(std::string *url, long *part);

// The next-part URL template for the page at url, as tarnwick_split takes
// it: the URL without its tarnwick-part parameters, '%' written "%%", with
// tarnwick-part=%d appended after '?' or '&'.
std::string part_url_template(const std::string &url);

// A part number (the header's value, or the parameter's): decimal digits
// only, 1 .. kLargestPart; 0 for anything else.
long parse_part_number(const std::string &value);

// The deck limit for a handset: its x-up-devcap-max-pdu when that is a
// number of bytes of at least kSmallestDeckLimit (at most
// kLargestDeckLimit), else the configured one (0: decks are not split).
long handset_deck_limit(const std::string &max_pdu, long configured);

// Reads the MaxDeck directive: "off" (or 0) for no limit of the gateway's
// own, or a number of bytes in kSmallestDeckLimit .. kLargestDeckLimit.
// Returns false for anything else.
bool parse_max_deck_directive(const char *value, long *limit);

#endif
