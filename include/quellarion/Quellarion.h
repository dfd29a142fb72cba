#pragma once

// The public interface of the kit.
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionLoginManager.h"
#include "quellarion/QuellarionRuntime.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"
#include "quellarion/Version.h"
