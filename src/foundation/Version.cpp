/*
 * Holds the version as a number and as text.
 */
#include "quellarion/Version.h"

extern "C" {
const double QuellarionIoTSDKVersionNumber = 2.0;
const unsigned char QuellarionIoTSDKVersionString[] =
    "@(#)PROGRAM:QuellarionIoTSDK  PROJECT:QuellarionIoTSDK-2\n";
}
