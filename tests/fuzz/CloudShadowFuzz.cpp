// Arbitrary bytes as a shadow reply of the robot: parsed and applied to the
// cloud set of state holders as the session does on "/get/accepted" (with a
// held temperature request and a repeat-mode weekly model in place, so the
// prehold and weekly procedures run). The announced dynamic topic must stay
// one of the robot's own, and the holders must still write their dictionaries.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/AwsServiceManager.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/link/CloudLinkState.h"
#include "model/time/RobotDate.h"
#include "support/FakeControllerLink.h"
#include "support/ScopedRuntime.h"

namespace {

quellarion::testing::ScopedRuntime* g_runtime = nullptr;

std::shared_ptr<quellarion::WeeklyModel> repeatModel() {
    using namespace quellarion;
    WeeklyModel::Operations ops;
    for (int day = 1; day <= 7; ++day) {
        ops.push_back(std::make_shared<TaskOperation>(
            CleaningModeInfoModel(CleaningModeModel::byText("floor")), RobotDate::make(day, 8, 0),
            true));
    }
    return std::make_shared<WeeklyModel>(ops, true, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = new quellarion::testing::ScopedRuntime();
    g_runtime->install<quellarion::testing::FakeControllerLink>()->movedToCloud = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quellarion;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto session = AwsServiceManager::create(g_runtime->queue());
    session->selectedRobotMU = "MU4242";
    session->pendingCommands.push_back(PendingAppCommands{
        ApplicationCommand::Case::temperature, std::nullopt, nullptr, nullptr, {}});
    CloudLinkState::current()->setTempWeeklyModel(size % 2 ? repeatModel() : nullptr);
    session->systemData->pwsState = size % 3 ? PwsState::holdWeekly : PwsState::on;

    session->parser.parse(text, TopicType::staticTopic, nullptr);
    session->parser.parse(text, TopicType::dynamicTopic, nullptr);

    const std::string& topic = session->dynamicPath;
    if (!topic.empty() && (topic.rfind(session->dynamicTopicPrefix(), 0) != 0 ||
                           topic.find_first_of("#+") != std::string::npos)) {
        __builtin_trap();  // a topic outside the robot's own was taken
    }
    if (session->pendingCommands.size() > 3) {
        __builtin_trap();  // one document queued more than one prehold or zone name
    }
    (void)Value(session->systemData->toDict()).json();
    (void)Value(session->internalPwsData->toDict()).json();
    (void)Value(session->internalRobotData->toDict()).json();
    g_runtime->drain();
    return 0;
}
