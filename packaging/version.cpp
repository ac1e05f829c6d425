// libdazuzed.so is the whole library archive linked into one shared object; a target needs a
// source of its own, and this is it.
#include "dazuzed/dazuzed_c.h"
