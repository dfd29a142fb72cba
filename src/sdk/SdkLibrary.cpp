// The shared library Quellarion::SDK holds every layer of the kit; this file
// only gives the library a translation unit of its own.
#include "quellarion/Quellarion.h"
