#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/StatusCode.h"
#include "protocol/answers/ResponseData.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/factories/ProfileNames.h"

namespace quellarion {

// The provisioning failures that the power supply reports in the status byte
// of its network answers.
enum class WifiParamsError : std::uint8_t {
    timeZoneError,
    noWifiSignal,
    cantConnectToWifi,
    wrongPassword,
    cantConnectToAWS,
    PWSiPAddress,
};

// The case's name as written in code ("cantConnectToAWS").
std::string_view caseName(WifiParamsError error);

// A failure that an answer parser reports.
class Errors {
  public:
    enum class Kind : std::uint8_t {
        wifiParams,
        writeParametersToPwsError,
        readParametersFromPwsError,
        readInternalParametersError,
        resetFilterIndicator,
    };

    static Errors wifiParams(WifiParamsError error);
    static Errors writeParametersToPwsError(StatusCode status);
    static Errors readParametersFromPwsError(StatusCode status);
    static Errors readInternalParametersError(StatusCode status);
    static Errors resetFilterIndicator();

    Kind kind() const { return m_kind; }
    // The provisioning failure of wifiParams.
    std::optional<WifiParamsError> wifiError() const { return m_wifiError; }
    // The status of the three parameter errors.
    const std::optional<StatusCode>& status() const { return m_status; }

    // "wifiParams", "writeParametersToPwsError", ...
    std::string_view name() const;

    // Same kind and the same payload (statuses compared by code and text).
    bool operator==(const Errors& other) const;

  private:
    explicit Errors(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<WifiParamsError> m_wifiError;
    std::optional<StatusCode> m_status;
};

// One finding of an answer parser, reported to the Bluetooth link: an error,
// a success with a text, or a success naming the command answered with its
// parsed data (a ResponseData; std::monostate for none).
class Response {
  public:
    enum class Kind : std::uint8_t { error, successText, success };

    static Response error(Errors error);
    static Response success(ProfileNames profile, std::string text);
    static Response success(ProfileNames profile, ApplicationCommand command,
                            ResponseData value = {});

    Kind kind() const { return m_kind; }
    // The failure of an error report.
    const std::optional<Errors>& error() const { return m_error; }
    // The profile of a success.
    std::optional<ProfileNames> profile() const { return m_profile; }
    // The text of a text success.
    const std::string& text() const { return m_text; }
    // The command of a command success.
    const std::optional<ApplicationCommand>& command() const { return m_command; }
    // The parsed data of a command success; std::monostate for "no value".
    const ResponseData& value() const { return m_value; }
    bool hasValue() const { return !std::holds_alternative<std::monostate>(m_value); }

    // The value when it holds a T; null otherwise.
    template <class T>
    const T* valueAs() const {
        return std::get_if<T>(&m_value);
    }

  private:
    explicit Response(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::optional<Errors> m_error;
    std::optional<ProfileNames> m_profile;
    std::string m_text;
    std::optional<ApplicationCommand> m_command;
    ResponseData m_value;
};

}  // namespace quellarion
