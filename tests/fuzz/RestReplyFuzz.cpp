// Replies of the REST server go through the real request path: the envelope,
// the status mapping, the sign-in record and the token refresh with the replay
// of the refused call. Any status and body must end in exactly one completion,
// never a crash, and cost no more than the reply's bounds allow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzTempDir.h"
#include "account/AccountControllerLink.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "foundation/AppConfiguration.h"
#include "platform/HttpClient.h"
#include "platform/SecureStore.h"
#include "quellarion/QuellarionLoginManager.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

namespace {

// Holds each request until the target answers it; answers arrive on the main
// queue, as the real client delivers them.
class ScriptedHttp final : public platform::HttpClient {
  public:
    void send(platform::HttpRequest request, Completion completion) override {
        pending.emplace_back(std::move(request), std::move(completion));
    }
    void setCaFile(std::string) override {}
    void shutdown() override {}
    std::vector<std::pair<platform::HttpRequest, Completion>> pending;
};

class ReachableLink final : public AccountControllerLink {
  public:
    bool isReachable() override { return true; }
};

const std::string& bundleDirectory() {
    static const std::string dir = [] {
        const std::string d = testing::fuzzDirectory();
        if (FILE* f = std::fopen((d + "/QuellarionSDK-Info.plist").c_str(), "wb")) {
            std::fputs(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                       "<key>AppKey</key><string>fuzz-key</string>"
                       "<key>Environment</key><string>test</string></dict></plist>",
                       f);
            std::fclose(f);
        }
        return d;
    }();
    return dir;
}

platform::HttpResult resultFor(std::uint8_t selector, const std::string& body) {
    static const long statuses[] = {200, 401, 500, 404};
    if (selector % 5 == 4) {
        return platform::HttpResult{std::nullopt, std::nullopt, std::string("no answer")};
    }
    return platform::HttpResult{body, statuses[selector % 5], std::nullopt};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t scenario = data[0];
    const std::uint8_t status = data[1];
    const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);

    testing::ScopedRuntime rt;
    rt.bundle().bundleDirectory = bundleDirectory();
    auto http = std::make_shared<ScriptedHttp>();
    rt.runtime().setLayer<platform::HttpClient>(http);
    rt.runtime().setLayer<platform::SecureStore>(std::make_shared<platform::MemorySecureStore>());
    rt.runtime().setLayer<AccountControllerLink>(std::make_shared<ReachableLink>());
    app::setConfigureHooks({});
    app::setRestHost(AppConfigurationEnv::test, "rest.invalid");
    app::configure();

    int completions = 0;
    auto count = [&completions](auto&&...) { ++completions; };
    switch (scenario % 5) {
        case 0:
            QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt,
                                                    ApiService(ApiService::Case::login), {}, count);
            break;
        case 1:
            QuellarionLoginManager::login("ann@example.com", "pw", count);
            break;
        case 2: {
            // A signed-in user whose call is refused (401) renews the token with
            // the reply and replays the call.
            QuellarionUser user;
            user.email = "ann@example.com";
            user.token = "token";
            user.refreshToken = "refresh";
            detail::LoginManagerInternal::setQuellarionUser(user);
            QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt,
                                                    ApiService(ApiService::Case::robotDetailsBySN),
                                                    {{"SERNUM", "A"}}, count);
            break;
        }
        case 3:
            QuellarionLoginManager::isEmailExists("ann@example.com", count);
            break;
        default:
            QuellarionApiManager::request<ValueMap>(
                std::nullopt, std::nullopt,
                ApiService(static_cast<ApiService::Case>((scenario / 5) % 16)), {}, count);
            break;
    }
    for (int round = 0; round < 8; ++round) {
        rt.drain();
        if (http->pending.empty()) {
            break;
        }
        auto sent = std::move(http->pending);
        http->pending.clear();
        for (auto& [request, completion] : sent) {
            // The first answer carries the chosen status; later ones (the
            // renewal, the replay) succeed with the same body.
            auto result = resultFor(round == 0 ? status : 0, body);
            rt.queue().post([completion = std::move(completion), result]() mutable {
                completion(std::move(result));
            });
        }
    }
    rt.drain();
    if (completions > 1 || (http->pending.empty() && completions != 1)) {
        __builtin_trap();
    }
    return 0;
}
