/*
 * Hands out the session's credentials while they are usable and otherwise renews them through a
 * replaceable function. Callers that arrive during a renewal join a shared waiting list, which the
 * renewal's callback empties with one common outcome. A refusal only marks the current record; the
 * next request for credentials starts the renewal.
 */
#include "cloud/history/IotCredentialsProvider.h"

#include <utility>

#include "foundation/DateFormat.h"
#include "platform/Runtime.h"

namespace quellarion::detail {

IotCredentialsProvider::IotCredentialsProvider(std::optional<std::string> motorUnit,
                                               std::shared_ptr<AWSDynamicCredentialsModel> current,
                                               Renew renew, WallClock now)
    : m_motorUnit(std::move(motorUnit)),
      m_current(std::move(current)),
      m_renew(std::move(renew)),
      m_now(std::move(now)) {
    if (!m_renew) {
        m_renew = [](const std::optional<std::string>& mu, IotCredentialsRequest::Callback cb) {
            IotCredentialsRequest::getConenctionDataFromServer(mu, std::move(cb));
        };
    }
}

std::optional<std::chrono::system_clock::time_point> IotCredentialsProvider::expirationOf(
    const AWSDynamicCredentialsModel& record) {
    if (!record.tokenExpiration) {
        return std::nullopt;
    }
    for (const char* format : {"yyyy-MM-dd'T'HH:mm:ssZ", "yyyy-MM-dd'T'HH:mm:ss.SSSZ"}) {
        if (auto t = getDate(*record.tokenExpiration, format)) {
            return t;
        }
    }
    return std::nullopt;
}

bool IotCredentialsProvider::usable() const {
    if (m_invalid || !m_current || !m_current->sessionCredentials()) {
        return false;
    }
    const auto expiry = expirationOf(*m_current);
    // The comparison is strict: with an expiry of 12:00:00, the record is usable at 11:58:59 but
    // no longer at 11:59:00. Without a readable expiry only a refusal ends its use.
    return !expiry || m_now() + kRenewAhead < *expiry;
}

void IotCredentialsProvider::invalidate() {
    m_invalid = true;
}

void IotCredentialsProvider::credentials(Callback callback) {
    if (usable()) {
        platform::Runtime::current().mainQueue().post(
            [callback = std::move(callback), credentials = *m_current->sessionCredentials()] {
                callback(credentials, std::string());
            });
        return;
    }
    // Joins the list before the check below, so a caller that finds a renewal running is still
    // answered by it.
    m_waiting->push_back(std::move(callback));
    if (m_renewing) {
        return;
    }
    // Set before the call, because a renewal that answered at once would otherwise have its reset
    // overwritten and block later ones.
    m_renewing = true;
    std::weak_ptr<IotCredentialsProvider> weak = weak_from_this();
    m_renew(m_motorUnit,
            [weak, waiting = m_waiting](std::shared_ptr<AWSDynamicCredentialsModel> record,
                                        std::optional<AWSConnectionStatus> status) {
                std::optional<platform::AwsCredentials> credentials;
                std::string error;
                auto self = weak.lock();
                if (!self) {
                    error = "the cloud session's credentials are no longer kept";
                } else if (!record || status) {
                    // The old record and its refused mark stay as they were, so the next request
                    // tries again.
                    error = "the temporary credentials could not be renewed";
                } else {
                    self->m_current = std::move(record);
                    // Must be cleared before usable() is asked, which would otherwise turn down
                    // the new record too.
                    self->m_invalid = false;
                    if (self->usable()) {
                        credentials = self->m_current->sessionCredentials();
                    } else {
                        error = "the renewed credentials have expired already";
                    }
                }
                if (self) {
                    // Reset before the callbacks run, so one that asks for credentials again can
                    // start a new renewal if it needs one.
                    self->m_renewing = false;
                }
                // The list is taken out first: a callback that asks again adds to the emptied list
                // and not to the one being walked.
                auto callbacks = std::move(*waiting);
                waiting->clear();
                for (auto& callback : callbacks) {
                    callback(credentials, error);
                }
            });
}

}  // namespace quellarion::detail
