// Cross-check of the robot simulator against the kit's own protocol code: the
// kit's frames reach the simulator whole, and the simulator's answers read
// through the kit's answer parsers as the device's answers should.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/answers/ResponseDescription.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/commands/CommandTable.h"
#include "protocol/frames/TextFrame.h"
#include "robot/RobotSimulator.h"
#include "support/ScopedRuntime.h"
#include "unit/simulator/TestPhone.h"

namespace quellarion::testing {
namespace {

struct Collector final : BleResponseProtocol {
    std::vector<std::string> responses;
    void finishParsing(const Response& response) override {
        responses.push_back(detail::describe(response).json());
    }
};

class RobotSimulatorProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        robot = sim::RobotSimulator::create(rt.radio(), {});
        phone = TestPhone::make(rt);
        phone->connect(robot->identifier());
        ASSERT_TRUE(phone->subscriber.has_value());
    }
    // The kit's reading of every answer to the command.
    std::vector<std::string> exchange(const ApplicationCommand& command) {
        auto frame = TextFrame::make(command, command.getExtraArgs());
        EXPECT_TRUE(frame.has_value());
        phone->clear();
        EXPECT_TRUE(phone->send(frame.value_or("")));
        auto collector = std::make_shared<Collector>();
        for (const auto& text : phone->answerTexts()) {
            auto args = AnswerDispatcher::createAckArgs(text);
            EXPECT_TRUE(args.has_value()) << text;
            if (args) {
                AnswerDispatcher::dispatch(*args, {}, collector);
            }
        }
        return collector->responses;
    }

    ScopedRuntime rt;
    std::shared_ptr<sim::RobotSimulator> robot;
    std::shared_ptr<TestPhone> phone;
};

TEST_F(RobotSimulatorProtocol, EveryFrameTheKitBuildsIsReadAndAnswered) {
    std::size_t sent = 0;
    for (const auto& entry : kCommandTable) {
        ApplicationCommand command(entry.command);
        auto frame = TextFrame::make(command, command.getExtraArgs());
        if (!frame) {
            continue;  // no factory for it (the status read)
        }
        SCOPED_TRACE(*frame);
        phone->clear();
        ASSERT_TRUE(phone->send(*frame));
        ++sent;
        ASSERT_FALSE(phone->answerTexts().empty());
        auto first = TestAnswer::read(phone->answerTexts().front());
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->command, entry.byte);
    }
    EXPECT_GE(sent, kCommandCount - 2);  // the status read and a payload-less case have none
    EXPECT_EQ(robot->refusedFrames(), 0u);
}

TEST_F(RobotSimulatorProtocol, AnswersReadAsTheDevicesState) {
    robot->state().robotState = 2;
    robot->state().pwsState = 1;
    robot->state().temperature = 28;
    auto status = exchange(ApplicationCommand(CommandCase::systemStatus07));
    ASSERT_EQ(status.size(), 2u);
    EXPECT_NE(status[1].find("systemStatus07"), std::string::npos) << status[1];

    auto temperature = exchange(ApplicationCommand(CommandCase::temperature));
    ASSERT_EQ(temperature.size(), 1u);
    EXPECT_NE(temperature[0].find("28"), std::string::npos) << temperature[0];

    auto list = exchange(ApplicationCommand(CommandCase::getWifiList));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[1].find("home"), std::string::npos) << list[1];
    EXPECT_NE(list[1].find("guest"), std::string::npos) << list[1];

    auto pws = exchange(ApplicationCommand(CommandCase::readInternalParamsPWS));
    ASSERT_FALSE(pws.empty());
    EXPECT_NE(pws.back().find("03.12"), std::string::npos) << pws.back();

    auto cloud = exchange(ApplicationCommand(CommandCase::AWSconnectionStatus));
    ASSERT_FALSE(cloud.empty());  // the error (without a queue the handler runs too)
    EXPECT_NE(cloud[0].find("cantConnectToAWS"), std::string::npos) << cloud[0];
}

}  // namespace
}  // namespace quellarion::testing
