// SPDX-License-Identifier: Apache-2.0
// The console program's image form, `tarnwick --image IN > OUT.bmp`: the
// console program hands its whole command line here when --image is among
// its options (and the build has the transcoder).
#ifndef TARNWICK_IMAGES_IMAGE_CLI_H
#define TARNWICK_IMAGES_IMAGE_CLI_H

// Runs the image form; returns the exit status (0 written, 1 the image could
// not be read or converted or the BMP not written, 2 usage).
int tarnwick_image_command(int argc, char **argv);

#endif
