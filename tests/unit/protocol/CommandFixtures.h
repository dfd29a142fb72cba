#pragma once

// Fixtures of the host-command tests: a feature-tree builder, the live state of
// a fake session, and a device calendar pinned to a robot-local time.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/features/RobotFeatures.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/NextCycleInfoModel.h"
#include "model/holders/WeeklyModel.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "protocol/commands/AppCommandMapping.h"
#include "protocol/session/SessionWriter.h"
#include "quellarion/Value.h"
#include "support/FakeSessionReader.h"
#include "support/FakeSessionWriter.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {

// Builds a robot's feature tree in the server's form and reads it as the kit does.
class FeatureTreeBuilder {
  public:
    FeatureTreeBuilder& feature(FeatureType type,
                                std::optional<std::vector<std::string>> values = std::nullopt) {
        entry(type).values = std::move(values);
        return *this;
    }
    FeatureTreeBuilder& sub(FeatureType parent, SubFeatureType subFeature) {
        entry(parent).subs.push_back(rawValue(subFeature));
        return *this;
    }
    // A sub-feature whose id is the given text (none: no id at all).
    FeatureTreeBuilder& rawSub(FeatureType parent, std::optional<std::string> id) {
        entry(parent).rawSubs.push_back(std::move(id));
        return *this;
    }
    FeatureTreeBuilder& smart(bool isSmart) {
        m_smart = isSmart;
        return *this;
    }

    std::shared_ptr<RobotFeatures> build() const {
        ValueList features;
        for (const auto& e : m_entries) {
            ValueMap dict{{"id", Value(rawValue(e.type))},
                          {"description", Value("d")},
                          {"toPurchase", Value(false)},
                          {"info1", Value("")},
                          {"info2", Value("")},
                          {"mode", Value("both")}};
            if (e.values) {
                ValueList values;
                for (const auto& v : *e.values) {
                    values.emplace_back(v);
                }
                dict.set("values", Value(std::move(values)));
            }
            ValueList subs;
            for (const auto& id : e.subs) {
                subs.emplace_back(subDict(id));
            }
            for (const auto& id : e.rawSubs) {
                subs.emplace_back(subDict(id));
            }
            if (!subs.empty()) {
                dict.set("subFeatures", Value(std::move(subs)));
            }
            features.emplace_back(std::move(dict));
        }
        ValueMap tree{{"isSmart", Value(m_smart)},
                      {"PACKAGE_PN", Value("PN")},
                      {"features", Value(std::move(features))}};
        return std::make_shared<RobotFeatures>(tree, "SN-1");
    }

  private:
    struct Entry {
        FeatureType type;
        std::optional<std::vector<std::string>> values;
        std::vector<std::string> subs;
        std::vector<std::optional<std::string>> rawSubs;
    };
    static ValueMap subDict(const std::optional<std::string>& id) {
        ValueMap dict{{"description", Value("s")}, {"mode", Value("both")}};
        if (id) {
            dict.set("id", Value(*id));
        }
        return dict;
    }
    Entry& entry(FeatureType type) {
        for (auto& e : m_entries) {
            if (e.type == type) {
                return e;
            }
        }
        m_entries.push_back(Entry{type, std::nullopt, {}, {}});
        return m_entries.back();
    }

    std::vector<Entry> m_entries;
    bool m_smart = false;
};

// The live state and internal parameters of the active transport, as the
// validators read them.
class LiveState {
  public:
    explicit LiveState(std::shared_ptr<FakeSessionReader> session)
        : m_session(std::move(session)) {}

    LiveState& pws(PwsState state) {
        m_session->setSystemParam(SystemDataParams::pwsState, state);
        return *this;
    }
    LiveState& robot(RobotState state) {
        m_session->setSystemParam(SystemDataParams::robotState, state);
        return *this;
    }
    LiveState& currentMode(CleaningModeModel mode) {
        m_session->setSystemParam(SystemDataParams::cleaningMode,
                                  CleaningModeInfoModel(mode, std::nullopt));
        return *this;
    }
    LiveState& nextCycle(CleaningModeModel mode) {
        m_session->setSystemParam(SystemDataParams::nextCycle, NextCycleInfoModel(mode, 60));
        return *this;
    }
    LiveState& weekly(std::shared_ptr<WeeklyModel> model) {
        m_session->setInternalParam(InternalDataParams::weeklyModel, std::move(model));
        return *this;
    }
    LiveState& quickModes(std::vector<QuickModeFeatureModel> modes) {
        m_session->setInternalParam(InternalDataParams::quickModesModel, std::move(modes));
        return *this;
    }
    // A reading of a kind the validators do not expect for the selector.
    LiveState& wrongTypeFor(SystemDataParams selector) {
        m_session->setSystemParam(selector, selector == SystemDataParams::robotState
                                                ? SystemParamValue(PwsState::on)
                                                : SystemParamValue(RobotState::scanning));
        return *this;
    }
    // No live state, no internal parameters.
    void reset() {
        m_session->systemParams.clear();
        m_session->internalParams.clear();
    }
    FakeSessionReader& session() { return *m_session; }

  private:
    std::shared_ptr<FakeSessionReader> m_session;
};

// One case of a validator's table: the host's arguments, the robot's feature
// tree and the live state, to the status (code and payload) and, optionally,
// further checks of the internal command.
struct CommandRow {
    const char* name;
    std::optional<ValueList> args;
    std::function<void(FeatureTreeBuilder&)> tree;
    std::function<void(LiveState&)> live;
    std::string code;
    std::string payload;
    std::function<void(const ApplicationCommand&)> check;
};

// A fresh runtime with a pinned device calendar, a fake session reader and a
// fake session writer. Unless a test pins another time, the robot's clock
// reads Tuesday 2026-01-06 10:59 in its own zone (GMT-5, like the device).
class CommandTest : public ::testing::Test {
  protected:
    CommandTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_session->timeZone = -300;
    }

    // Pins "now" to a robot-local wall time in a robot zone robotMinutesEast of GMT.
    void pinRobotTime(std::chrono::year_month_day day, int h, int m, int robotMinutesEast = -300) {
        m_session->timeZone = robotMinutesEast;
        m_device->setNow(std::chrono::sys_days(day) + std::chrono::hours(h) +
                         std::chrono::minutes(m) - std::chrono::minutes(robotMinutesEast));
    }
    // The UTC instant of a robot-local wall time in the pinned robot zone.
    Instant robotLocal(std::chrono::year_month_day day, int h, int m) const {
        return std::chrono::sys_days(day) + std::chrono::hours(h) + std::chrono::minutes(m) -
               std::chrono::minutes(m_session->timeZone.value_or(0));
    }

    // Runs each row through getCommand on a fresh live state; the command must
    // keep its case whatever the outcome.
    void runRows(AppCommand command, ApplicationCommand::Case internal,
                 const std::vector<CommandRow>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            m_live.reset();
            if (row.live) {
                row.live(m_live);
            }
            FeatureTreeBuilder builder;
            if (row.tree) {
                row.tree(builder);
            }
            const auto result = getCommand(command, row.args, builder.build());
            EXPECT_EQ(result.command.kind(), internal);
            EXPECT_EQ(result.status.code(), row.code);
            EXPECT_EQ(result.status.payload(), row.payload);
            if (row.check) {
                row.check(result.command);
            }
        }
    }

    ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
    std::shared_ptr<FakeSessionWriter> m_writer = FakeSessionWriter::install();
    LiveState m_live{m_session};
};

}  // namespace quellarion::testing
