// Arbitrary bytes as value trees (any kind, NaN and infinite doubles included,
// which JSON text cannot carry) for the cleaning-mode and cycle sections, and as
// day, time and zone numbers for the robot dates and the timer models.

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzValue.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "model/holders/DelayModel.h"
#include "model/holders/WeeklyModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "platform/Runtime.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// Keys the sections read, so that random trees reach the fields.
const char* const kKeys[] = {"mode",
                             "cycleTime",
                             "cleaningMode",
                             "cycleStartTime",
                             "cycleStartTimeUTC",
                             "nextCycleDuration",
                             "all",
                             "short",
                             "tictac",
                             "pickup",
                             "spot",
                             "x"};

// Draws one tree from the shared provider. What it consumes is no longer available to the timer
// numbers drawn after it.
Value makeValue(FuzzedDataProvider& in, int depth) {
    return testing::makeFuzzValue(in, {kKeys, 4, 16, 4}, depth);
}

// The model is updated before the dictionary is written, so rendering sees the updated state. The
// pointer is used unchecked: the factories must return an object for any map or list.
template <class T>
void exercise(const std::shared_ptr<T>& object) {
    object->updateModel();
    (void)Value(object->toDict()).json();
}

// A map goes to one factory and a list to the other, and a scalar root builds nothing. Both
// branches are compiled, so T needs both factories.
template <class T>
void build(const Value& value) {
    if (const ValueMap* map = value.map()) {
        exercise(T::fromDictionary(*map));
    }
    if (const ValueList* list = value.list()) {
        exercise(T::fromArray(*list));
    }
}

testing::ScopedRuntime* g_runtime = nullptr;
std::shared_ptr<testing::FakeSessionReader> g_session;
// Shared with the runtime's calendar layer, so setting the zone or time here changes what the code
// under test reads.
std::shared_ptr<platform::FakeDeviceCalendar> g_device;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = new testing::ScopedRuntime();
    g_session = testing::FakeSessionReader::install();
    g_device = std::make_shared<platform::FakeDeviceCalendar>();
    g_runtime->runtime().setLayer<platform::DeviceCalendar>(g_device);
    return 0;
}

// Sets the session and clock first, then runs the sections, then the timers. Once the bytes run
// out, the provider returns the lowest value of a range, so a short input gives a zone offset of
// -90000 and the smallest int as day.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    g_session->setSmart(in.ConsumeBool());
    // Both branches write the zone, because the session reader is kept between inputs and would
    // otherwise carry over the previous one.
    if (in.ConsumeBool()) {
        g_session->timeZone = in.ConsumeIntegral<int>();
    } else {
        g_session->timeZone.reset();
    }
    // 90000 seconds are 25 hours, so offsets go beyond a whole day in both directions.
    g_device->setZoneOffset(std::chrono::seconds(in.ConsumeIntegralInRange<int>(-90000, 90000)));
    // About 285 years either side of the clock's zero. Counted in nanoseconds that is 9.0e18, just
    // under the 64-bit limit of about 9.22e18.
    g_device->setNow(platform::DeviceCalendar::Instant(std::chrono::seconds(
        in.ConsumeIntegralInRange<std::int64_t>(-9'000'000'000, 9'000'000'000))));

    const Value section = makeValue(in, 0);
    build<CleaningModeObject>(section);
    build<CleaningModesObject>(section);
    build<CycleTimeObject>(section);
    build<NextCycleInfoObject>(section);
    if (const ValueMap* map = section.map()) {
        // Each top-level key is tried as a section name, and only a key for which the registry
        // returns an object is rendered.
        for (const auto& [key, value] : *map) {
            if (auto object = AWSObjectRegistry::shared()->makeObject(AWSTopicTable::staticTopic,
                                                                      key, value)) {
                (void)Value(object->toDict()).json();
            }
        }
        (void)CleaningModesObject::fromDictionary(*map)->toModel();
    }

    // The numbers are passed on without clamping, so any int may arrive as a day, hour or minute.
    // The hours and minutes are used again for the weekly update and the delay.
    const int day = in.ConsumeIntegral<int>();
    const int hours = in.ConsumeIntegral<int>();
    const int minutes = in.ConsumeIntegral<int>();
    auto slot = std::make_shared<TaskOperation>(
        CleaningModeInfoModel(CleaningModeModel::byByte(in.ConsumeIntegral<std::uint8_t>())),
        RobotDate::make(day, hours, minutes), in.ConsumeBool());
    // Mixes a filled entry, a default one and a null one, so updating, copying, comparing and
    // rendering must each cope with all three.
    WeeklyModel weekly(WeeklyModel::Operations{slot, std::make_shared<TaskOperation>(), nullptr},
                       in.ConsumeBool(), in.ConsumeIntegral<int>());
    weekly.updateOpetaion(std::make_shared<TaskOperation>(
        std::nullopt, RobotDate::make(in.ConsumeIntegral<int>(), hours, minutes), true));
    (void)weekly.copy()->isEqual(weekly);
    (void)Value(weekly.toDict()).json();
    (void)weekly.toString();

    // This entry has no cleaning mode and is disabled, unlike the slot it is compared with, which
    // always has a mode.
    const DelayModel delay(std::make_shared<TaskOperation>(
                               std::nullopt, RobotDate::makeDelayStart(hours, minutes), false),
                           in.ConsumeIntegral<int>());
    (void)(delay == DelayModel(slot, 1));
    (void)Value(delay.toDict()).json();
    return 0;
}
