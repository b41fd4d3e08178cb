// One include, built with the include path of one layer: the layering tests
// build it to learn whether that layer can see the header.
#include VYK_PROBE_HEADER
