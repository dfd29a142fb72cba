// A host process for the analytics store's crash test: a runtime on the Linux
// layers with its data directory given, the kit's analytics store, and
// `count` events recorded through SDKAnalyticsManager (labels "n0", "n1",
// ...). It says "recorded <count>" on its output and then waits to be killed,
// without ever shutting the kit down; after a bound it ends without writing
// anything (as a kill would).
//
//   AnalyticsRecordWriter <data directory> <count>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cloud/analytics/AWSAnalyticsService.h"
#include "cloud/analytics/AnalyticsRecord.h"
#include "foundation/SDKAnalyticsManager.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
    using namespace quellarion;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data directory> <count>\n", argv[0]);
        return 2;
    }
    const int count = std::stoi(argv[2]);
    platform::Runtime::Options options;
    options.mode = platform::Runtime::Mode::Linux;
    options.startKitThread = false;
    options.dataDirectory = argv[1];
    auto* rt = new platform::Runtime(options);  // never destroyed: nothing runs at exit
    platform::Runtime::install(rt);
    rt->setLayer<AnalyticsRecordStore>(
        std::make_shared<AnalyticsRecord>(*rt, std::make_shared<AWSAnalyticsService>()));
    for (int i = 0; i < count; ++i) {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::sendCommand("LED"),
                                        AnalyticsEventAction::invoke, "n" + std::to_string(i));
    }
    std::printf("recorded %d\n", count);
    std::fflush(stdout);
    for (int i = 0; i < 1200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::_exit(0);
}
