#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/AWSDynamicCredentialsModel.h"
#include "cloud/IotCredentialsRequest.h"
#include "platform/AwsServiceConfiguration.h"

namespace quellarion::detail {

// The temporary credentials of a robot's cloud session, renewed from the
// maker's server (the IoT-token request) once they have expired, once a
// service has refused them, or when the session had none. One renewal runs at
// a time; callers that ask meanwhile wait for it. Main queue only; callbacks
// on the main queue, never inside the caller's stack. Nothing is logged.
class IotCredentialsProvider final : public platform::AwsCredentialsProvider,
                                     public std::enable_shared_from_this<IotCredentialsProvider> {
  public:
    using Renew = std::function<void(const std::optional<std::string>& motorUnit,
                                     IotCredentialsRequest::Callback callback)>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // Credentials this close to their expiry count as expired.
    static constexpr std::chrono::seconds kRenewAhead{60};

    // `renew` defaults to the IoT-token request for `motorUnit`.
    IotCredentialsProvider(std::optional<std::string> motorUnit,
                           std::shared_ptr<AWSDynamicCredentialsModel> current, Renew renew = {},
                           WallClock now = &std::chrono::system_clock::now);

    void credentials(Callback callback) override;
    void invalidate() override;

    // The record's TokenExpiration read as an instant (ISO 8601 in UTC or with
    // an offset, with or without milliseconds); absent when it does not parse,
    // and such credentials count as valid until a service refuses them.
    static std::optional<std::chrono::system_clock::time_point> expirationOf(
        const AWSDynamicCredentialsModel& record);

  private:
    bool usable() const;

    std::optional<std::string> m_motorUnit;
    std::shared_ptr<AWSDynamicCredentialsModel> m_current;
    Renew m_renew;
    WallClock m_now;
    bool m_invalid = false;
    bool m_renewing = false;
    // The callers waiting for the renewal in progress; the renewal's own
    // callback holds them too, so they complete also if the provider is gone.
    std::shared_ptr<std::vector<Callback>> m_waiting = std::make_shared<std::vector<Callback>>();
};

}  // namespace quellarion::detail
