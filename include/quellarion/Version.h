#pragma once

// Build metadata of the library; nothing in the kit reads them.
extern "C" {
extern const double QuellarionIoTSDKVersionNumber;
extern const unsigned char QuellarionIoTSDKVersionString[];
}
