/*
 * Stands in for a real session reader in tests: the setters and public fields hold the answers,
 * and the const getters hand them back. Nothing is checked or locked, and what was not set reads
 * as a default value or an empty optional.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "model/session/SessionReader.h"

namespace quellarion {
namespace platform {
class Runtime;
}
namespace testing {

// A session reader whose answers a test sets.
class FakeSessionReader final : public SessionReader {
  public:
    using Interface = SessionReader;

    // Makes a fake and installs it in rt (default: the runtime in force).
    static std::shared_ptr<FakeSessionReader> install();
    static std::shared_ptr<FakeSessionReader> install(platform::Runtime& rt);

    SystemParamValue getSystemParams(SystemDataParams type) const override;
    InternalParamValue getInternalParams(InternalDataParams type) const override;
    std::optional<std::int64_t> getRobotInternalParams(InternalRobotDataParams) const override {
        // The requested kind is ignored: the same count answers every one.
        return robotTurnOnCount;
    }
    std::optional<int> getTimeZone() const override { return timeZone; }

    void setSystemParam(SystemDataParams type, SystemParamValue value) {
        // Setting a type again replaces its earlier value.
        systemParams[type] = std::move(value);
    }
    void setInternalParam(InternalDataParams type, InternalParamValue value) {
        internalParams[type] = std::move(value);
    }
    void setSmart(bool smart) { setSystemParam(SystemDataParams::isSmart, smart); }

    // Public, so a test can also erase an entry to return that type to its default.
    std::map<SystemDataParams, SystemParamValue> systemParams;
    std::map<InternalDataParams, InternalParamValue> internalParams;
    std::optional<int> timeZone;
    std::optional<std::int64_t> robotTurnOnCount;
};

}  // namespace testing
}  // namespace quellarion
