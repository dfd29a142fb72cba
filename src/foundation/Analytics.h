#pragma once

// Everything a layer that records analytics events needs: the manager, the
// event vocabulary and the store the records go to.
#include "foundation/AnalyticsEventAction.h"
#include "foundation/AnalyticsEventName.h"
#include "foundation/AnalyticsMetaData.h"
#include "foundation/AnalyticsRecordStore.h"
#include "foundation/SDKAnalyticsManager.h"
