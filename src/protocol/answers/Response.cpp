/*
 * Builds the values with which the answer parsers report success or failure. The factory functions
 * set the kind together with the members that belong to it and leave the rest at their defaults,
 * so a reader should look at the kind first. Errors can also be named and compared.
 */
#include "protocol/answers/Response.h"

#include <utility>

namespace quellarion {

// The views point at string literals and stay valid for the whole run. A value outside the
// enumeration gives an empty name.
std::string_view caseName(WifiParamsError error) {
    switch (error) {
        case WifiParamsError::timeZoneError:
            return "timeZoneError";
        case WifiParamsError::noWifiSignal:
            return "noWifiSignal";
        case WifiParamsError::cantConnectToWifi:
            return "cantConnectToWifi";
        case WifiParamsError::wrongPassword:
            return "wrongPassword";
        case WifiParamsError::cantConnectToAWS:
            return "cantConnectToAWS";
        case WifiParamsError::PWSiPAddress:
            return "PWSiPAddress";
    }
    return "";
}

Errors Errors::wifiParams(WifiParamsError error) {
    Errors e(Kind::wifiParams);
    e.m_wifiError = error;
    return e;
}

Errors Errors::writeParametersToPwsError(StatusCode status) {
    Errors e(Kind::writeParametersToPwsError);
    e.m_status = std::move(status);
    return e;
}

Errors Errors::readParametersFromPwsError(StatusCode status) {
    Errors e(Kind::readParametersFromPwsError);
    e.m_status = std::move(status);
    return e;
}

Errors Errors::readInternalParametersError(StatusCode status) {
    Errors e(Kind::readInternalParametersError);
    e.m_status = std::move(status);
    return e;
}

// Carries no status code, so two of these errors are equal by kind alone.
Errors Errors::resetFilterIndicator() {
    return Errors(Kind::resetFilterIndicator);
}

std::string_view Errors::name() const {
    switch (m_kind) {
        case Kind::wifiParams:
            return "wifiParams";
        case Kind::writeParametersToPwsError:
            return "writeParametersToPwsError";
        case Kind::readParametersFromPwsError:
            return "readParametersFromPwsError";
        case Kind::readInternalParametersError:
            return "readInternalParametersError";
        case Kind::resetFilterIndicator:
            return "resetFilterIndicator";
    }
    return "";
}

bool Errors::operator==(const Errors& other) const {
    if (m_kind != other.m_kind || m_wifiError != other.m_wifiError) {
        return false;
    }
    // Both sides must have a status or both must lack one; this makes it sound to read the other
    // side's status below.
    if (m_status.has_value() != other.m_status.has_value()) {
        return false;
    }
    // Statuses are compared by their description, so two that describe themselves alike count as
    // equal.
    return !m_status || m_status->description() == other.m_status->description();
}

Response Response::error(Errors error) {
    Response r(Kind::error);
    r.m_error = std::move(error);
    return r;
}

// Text success has a kind of its own and sets neither command nor value.
Response Response::success(ProfileNames profile, std::string text) {
    Response r(Kind::successText);
    r.m_profile = profile;
    r.m_text = std::move(text);
    return r;
}

// The command says what was answered and the value holds the result; several reports may share one
// command with different value types.
Response Response::success(ProfileNames profile, ApplicationCommand command, ResponseData value) {
    Response r(Kind::success);
    r.m_profile = profile;
    r.m_command = std::move(command);
    r.m_value = std::move(value);
    return r;
}

}  // namespace quellarion
