#pragma once

// The HTTP side of the fuzz targets that feed replies through the kit's real
// request paths: requests are held until the target answers them, answers
// arrive on the main queue as the real client delivers them.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzTempDir.h"
#include "account/AccountControllerLink.h"
#include "foundation/AppConfiguration.h"
#include "platform/HttpClient.h"
#include "platform/SecureStore.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {

class ScriptedHttp final : public platform::HttpClient {
  public:
    void send(platform::HttpRequest request, Completion completion) override {
        pending.emplace_back(std::move(request), std::move(completion));
    }
    void setCaFile(std::string) override {}
    void shutdown() override {}
    std::vector<std::pair<platform::HttpRequest, Completion>> pending;
};

// A bundle whose information names an app key and the test environment.
inline const std::string& fuzzBundleDirectory() {
    static const std::string dir = [] {
        const std::string d = fuzzDirectory();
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

class ReachableLink final : public AccountControllerLink {
  public:
    bool isReachable() override { return true; }
};

// The kit on `rt` configured for the test environment with its REST requests
// held by the returned scripted client: a bundle that names an app key, an
// in-memory keychain, a network that is reachable.
inline std::shared_ptr<ScriptedHttp> configureRestKit(ScopedRuntime& rt) {
    rt.bundle().bundleDirectory = fuzzBundleDirectory();
    auto http = std::make_shared<ScriptedHttp>();
    rt.runtime().setLayer<platform::HttpClient>(http);
    rt.runtime().setLayer<platform::SecureStore>(std::make_shared<platform::MemorySecureStore>());
    rt.runtime().setLayer<AccountControllerLink>(std::make_shared<ReachableLink>());
    app::setConfigureHooks({});
    app::setRestHost(AppConfigurationEnv::test, "rest.invalid");
    app::configure();
    return http;
}

// A reply with the status `selector` picks (200, 401, 500, 404), or no reply
// at all.
inline platform::HttpResult fuzzReply(std::uint8_t selector, const std::string& body) {
    static const long statuses[] = {200, 401, 500, 404};
    if (selector % 5 == 4) {
        return platform::HttpResult{std::nullopt, std::nullopt, std::string("no answer")};
    }
    return platform::HttpResult{body, statuses[selector % 5], std::nullopt};
}

// Answers what the kit sends, round after round (at most `rounds`): the first
// round with `first`, later ones (a renewal, a replay) with `later`.
inline void answerRequests(ScopedRuntime& rt, ScriptedHttp& http, const platform::HttpResult& first,
                           const platform::HttpResult& later, int rounds = 8) {
    for (int round = 0; round < rounds; ++round) {
        rt.drain();
        if (http.pending.empty()) {
            break;
        }
        auto sent = std::move(http.pending);
        http.pending.clear();
        for (auto& [request, completion] : sent) {
            rt.queue().post(
                [completion = std::move(completion),
                 result = round == 0 ? first : later]() mutable { completion(std::move(result)); });
        }
    }
    rt.drain();
}

}  // namespace quellarion::testing
