#pragma once

#include "quellarion/QuellarionExport.h"

/// Build metadata of the library; nothing in the kit reads them.
extern "C" {
QUELLARION_EXPORT extern const double QuellarionIoTSDKVersionNumber;
QUELLARION_EXPORT extern const unsigned char QuellarionIoTSDKVersionString[];
}
