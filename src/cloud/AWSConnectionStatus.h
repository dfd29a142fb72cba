/*
 * A small value type that pairs the outcome of a connection step with the reason for a failure.
 * The constructor is private, so a status starts from one of the four factories, and these keep
 * the rule that a reason is present exactly when the kind is failure.
 */
#pragma once

#include <optional>

namespace quellarion {

// Why a cloud connection step failed.
enum class AWSConnectionStatusFailureType {
    noUserModel,
    quellarionServerError,
    connectionError,
    quellarionAwsTokenError,
};

// The outcome of one cloud connection step.
class AWSConnectionStatus {
  public:
    enum class Kind { failure, connected, alreadyConnected, disconnected };

    static AWSConnectionStatus failure(AWSConnectionStatusFailureType type) {
        return AWSConnectionStatus(Kind::failure, type);
    }
    static AWSConnectionStatus connected() { return AWSConnectionStatus(Kind::connected, {}); }
    static AWSConnectionStatus alreadyConnected() {
        return AWSConnectionStatus(Kind::alreadyConnected, {});
    }
    static AWSConnectionStatus disconnected() {
        return AWSConnectionStatus(Kind::disconnected, {});
    }

    Kind kind() const { return m_kind; }
    // Present for a failure only.
    std::optional<AWSConnectionStatusFailureType> failureType() const { return m_failure; }
    // Both parts must match: failure(connectionError) gives false for noUserModel, and connected()
    // gives false for every type.
    bool isFailure(AWSConnectionStatusFailureType type) const {
        return m_kind == Kind::failure && m_failure == type;
    }
    // Compares the kind and the reason, so two failures with different reasons are not equal.
    bool operator==(const AWSConnectionStatus&) const = default;

  private:
    AWSConnectionStatus(Kind kind, std::optional<AWSConnectionStatusFailureType> failure)
        : m_kind(kind), m_failure(failure) {}
    Kind m_kind;
    std::optional<AWSConnectionStatusFailureType> m_failure;
};

}  // namespace quellarion
