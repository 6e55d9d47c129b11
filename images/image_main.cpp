// tarnwick-image: the image form of the console program (`tarnwick --image`
// runs it), also usable by itself.
#include "image_cli.h"

int main(int argc, char **argv) { return tarnwick_image_command(argc, argv); }
