/*
 * Maps each endpoint case to its name, path, method and headers by switching on one enum.
 * headers() starts from the form content type and the app key, then adds credentials where the
 * case needs them. upsertUser carries its own in the object, while five other cases read the
 * stored user at the moment of the call. The same value can therefore give different headers
 * before and after a sign-in.
 */
#include "account/ApiService.h"

#include "account/LoginManagerInternal.h"
#include "foundation/AppConfiguration.h"

namespace quellarion {

// headers() takes this case's credentials from the object and does not consult the stored user. A
// plain ApiService(Case::upsertUser) would give an empty token header.
ApiService ApiService::upsertUser(std::string token, std::optional<std::string> accessKey) {
    ApiService service(Case::upsertUser);
    service.m_token = std::move(token);
    service.m_accessKey = std::move(accessKey);
    return service;
}

std::string ApiService::name() const {
    switch (m_case) {
        case Case::upsertUser:
            return "upsertUser";
        case Case::login:
            return "login";
        case Case::register_:
            return "register";
        case Case::connectWithOrvelan:
            return "connectWithOrvelan";
        case Case::connectWithSocial:
            return "connectWithSocial";
        case Case::connectWithApple:
            return "connectWithApple";
        case Case::robotDetailsByMusn:
            return "robotDetailsByMusn";
        case Case::robotDetailsBySN:
            return "robotDetailsBySN";
        case Case::getTranslation:
            return "getTranslation";
        case Case::refreshToken:
            return "refreshToken";
        case Case::getIotToken:
            return "getIotToken";
        case Case::switchMU:
            return "switchMU";
        case Case::getLanguages:
            return "getLanguages";
        case Case::getFeatures:
            return "getFeatures";
        case Case::forgotPassword:
            return "forgotPassword";
        case Case::isEmailExists:
            return "isEmailExists";
    }
    return "";
}

// Letter case and closing slashes differ between paths ("/users/register/" but "/Users/refresh")
// and are part of the address, so do not even them out. The simulator's endpoint constants hold
// the same texts behind "/api" and must change together with these.
std::string ApiService::path() const {
    switch (m_case) {
        case Case::upsertUser:
            return "/users/upsertUsers";
        case Case::login:
            return "/users/Login/";
        case Case::register_:
            return "/users/register/";
        case Case::connectWithOrvelan:
            return "/Users/ConnectWithOrvelan/";
        case Case::connectWithSocial:
            return "/users/ConnectWithSocial";
        case Case::connectWithApple:
            return "/users/ConnectWithAppleID";
        case Case::robotDetailsByMusn:
            return "/SerialNumbers/getRobotDetailsByMUSN/";
        case Case::robotDetailsBySN:
            return "/SerialNumbers/getRobotDetailsByRobotSN/";
        case Case::getTranslation:
            return "/Translations/getTranslationByAppIDAndCode";
        case Case::refreshToken:
            return "/Users/refresh";
        case Case::getIotToken:
            return "/IOT/getToken_DecryptSN";
        case Case::switchMU:
            return "/SerialNumbers/SwitchMUWithDistSERNUM";
        case Case::getLanguages:
            return "/Translations/getLanguages";
        case Case::getFeatures:
            return "/Features/getSernFeatures";
        case Case::forgotPassword:
            return "/users/ForgotPassword/";
        case Case::isEmailExists:
            return "/users/isEmailExists/";
    }
    return "";
}

std::string ApiService::url() const {
    return app::baseUrl() + path();
}

std::string ApiService::defaultMethod() const {
    if (m_case == Case::getLanguages || m_case == Case::getFeatures) {
        return "GET";
    }
    return "POST";
}

ApiService::Headers ApiService::headers() const {
    Headers base{{"Content-Type", "application/x-www-form-urlencoded"}, {"AppKey", app::appKey()}};
    switch (m_case) {
        case Case::upsertUser:
            base["token"] = m_token;
            if (m_accessKey) {
                // Without an access key the header is left out altogether, not sent empty.
                base["accessKey"] = *m_accessKey;
            }
            return base;
        case Case::robotDetailsByMusn:
        case Case::robotDetailsBySN:
        case Case::getIotToken:
        case Case::switchMU:
        case Case::getFeatures: {
            auto user = detail::LoginManagerInternal::quellarionUser();
            if (!user) {
                // Drops even the content type and app key. An empty map thus tells the caller that
                // no user is stored, since every other outcome holds at least those two headers.
                return {};
            }
            base["token"] = user->token;
            if (user->accessKey) {
                base["accessKey"] = *user->accessKey;
            }
            return base;
        }
        // A new case lands here and gets no token unless it is listed above.
        default:
            return base;
    }
}

}  // namespace quellarion
