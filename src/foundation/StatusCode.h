#pragma once

// The status catalogue is public: hosts compare against it.
#include "quellarion/StatusCode.h"
