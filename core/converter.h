// SPDX-License-Identifier: Apache-2.0
// The converter object that the library hands to hosts (strinput.h): one
// conversion, kept between pages.
#ifndef TARNWICK_CONVERTER_H
#define TARNWICK_CONVERTER_H

#include "conversion.h"

struct tarnwick_converter {
  tarnwick::conversion cv;
};

#endif
