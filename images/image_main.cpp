// SPDX-License-Identifier: Apache-2.0
// tarnwick-image: the image form of the console program (`tarnwick --image`
// runs it), also usable by itself.
#include <stdlib.h>

#include "image_cli.h"

int main(int argc, char **argv) {
  // libvips' own warnings stay off standard error: the message that says
  // why an image failed is the program's.
  setenv("VIPS_WARNING", "0", 0);
  return tarnwick_image_command(argc, argv);
}
