#pragma once

#include <map>
#include <optional>
#include <string>

namespace quellarion {

// One endpoint of the maker's REST server: its URL, its header set and its
// default method. A value, copied freely; never persisted.
class ApiService {
  public:
    enum class Case {
        upsertUser,
        login,
        register_,
        connectWithOrvelan,
        connectWithSocial,
        connectWithApple,
        robotDetailsByMusn,
        robotDetailsBySN,
        getTranslation,
        refreshToken,
        getIotToken,
        switchMU,
        getLanguages,
        getFeatures,
        forgotPassword,
        isEmailExists,
    };
    using Headers = std::map<std::string, std::string>;

    // A plain case (upsertUser needs its credentials: use the factory below).
    explicit ApiService(Case c) : m_case(c) {}
    static ApiService upsertUser(std::string token, std::optional<std::string> accessKey);

    Case kind() const { return m_case; }
    // The case's name, for tests and diagnostics ("robotDetailsBySN").
    std::string name() const;
    // The path below the base URL, exactly as the server expects it.
    std::string path() const;
    // The base URL of the configured environment followed by the path.
    std::string url() const;
    // "GET" for getLanguages and getFeatures, "POST" for every other case.
    std::string defaultMethod() const;
    // Built afresh at each call from the current app key and stored user.
    Headers headers() const;

    const std::string& upsertToken() const { return m_token; }
    const std::optional<std::string>& upsertAccessKey() const { return m_accessKey; }

  private:
    Case m_case;
    std::string m_token;
    std::optional<std::string> m_accessKey;
};

}  // namespace quellarion
