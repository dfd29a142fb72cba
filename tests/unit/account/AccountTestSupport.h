/*
 * Queues each sent request with its completion until a test answers it by index; the answer is
 * posted to the current runtime's main queue, so the code under test hears nothing until that
 * queue is drained. The fixture installs the HTTP fake, the in-memory store and the recording link
 * as runtime layers, then configures the kit, and keeps shared pointers through which tests script
 * and inspect them. The HTTP fake and the store guard their containers with a mutex; the link and
 * the reachability fake have no lock. The free functions turn bodies, queries and headers into
 * maps, so tests can compare contents without regard to order.
 */
#pragma once

// Fakes and a fixture for the account layer's tests: an HTTP client that
// records requests and answers when the test says so, an in-memory secure
// store, a reachability layer and a controller link that record what they hear.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/AccountControllerLink.h"
#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "platform/HttpClient.h"
#include "platform/Reachability.h"
#include "platform/SecureStore.h"
#include "support/KitSetUp.h"
#include "support/RecordedEvents.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::testing {

class FakeHttpClient final : public platform::HttpClient {
  public:
    void send(platform::HttpRequest request, Completion completion) override {
        std::lock_guard lock(m_mutex);
        // Entries are appended and never erased, so an index stays valid and request(i) still
        // works after request i was answered.
        m_sent.push_back({std::move(request), std::move(completion)});
    }
    void setCaFile(std::string) override {}
    void shutdown() override {}

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_sent.size();
    }
    // Returns a copy, so the caller can read it without the lock while further sends grow the
    // vector. An index not yet sent makes at() throw.
    platform::HttpRequest request(std::size_t i) const {
        std::lock_guard lock(m_mutex);
        return m_sent.at(i).request;
    }
    // Answers request i: the completion is posted to the main queue, as the
    // real client does. Each request can be answered once.
    void answer(std::size_t i, platform::HttpResult result) {
        Completion completion;
        {
            // The lock ends with this block, before the post: the mutex is not recursive, and a
            // completion that sends a further request takes it again in send().
            std::lock_guard lock(m_mutex);
            completion = std::move(m_sent.at(i).completion);
            // A moved-from callable need not be empty, so it is cleared by hand; the check below
            // relies on that to notice a second answer.
            m_sent.at(i).completion = nullptr;
        }
        ASSERT_TRUE(completion) << "request " << i << " answered twice";
        platform::Runtime::current().mainQueue().post([completion, result] { completion(result); });
    }
    void answer(std::size_t i, long status, std::string body) {
        answer(i, platform::HttpResult{std::move(body), status, std::nullopt});
    }

  private:
    struct Sent {
        platform::HttpRequest request;
        Completion completion;
    };
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

class MemorySecureStore final : public platform::SecureStore {
  public:
    std::optional<platform::Bytes> item(const std::string& name) const override {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(name);
        if (it == m_items.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool setItem(const std::string& name, const platform::Bytes& value) override {
        std::lock_guard lock(m_mutex);
        // Checked before the map is touched, so a refused write leaves the earlier value under
        // that name in place.
        if (failWrites) {
            return false;
        }
        m_items[name] = value;
        return true;
    }
    // Reports success for an unknown name too, and ignores failWrites.
    bool removeItem(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        m_items.erase(name);
        return true;
    }
    bool failWrites = false;

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, platform::Bytes> m_items;
};

class ScriptedReachability final : public platform::Reachability {
  public:
    bool isReachable() const override { return reachable; }
    // Both callbacks are dropped: a test that changes `reachable` is noticed at the next
    // isReachable() call, not announced.
    bool start(std::function<void()>, std::function<void()>) override { return true; }
    void stop() override {}
    bool reachable = true;
};

// Records what the account layer tells the controller.
class RecordingControllerLink final : public AccountControllerLink {
  public:
    bool isReachable() override { return reachable; }
    void notifyUserUpdate() override { events.push_back("notifyUserUpdate"); }
    void removeRobotDetails() override { events.push_back("removeRobotDetails"); }
    void setConectivityType(ConectivityType type) override {
        // The value follows a colon, as in "setConectivityType:ble", so one comparison of the
        // vector checks calls, argument and order together.
        events.push_back("setConectivityType:" + rawValue(type));
    }
    std::shared_ptr<RobotServerModel> selectedBLEScannedServerModel() override { return selected; }

    bool reachable = true;
    std::shared_ptr<RobotServerModel> selected;
    std::vector<std::string> events;
};

// Decodes %XX escapes (and nothing else: "+" stays "+").
inline std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist before stoi sees them, as it throws on text that is not a number.
        // In "A%26B" the escape at 1 gives '&' and i skips to 3, so the loop goes on at 'B'. A cut
        // or malformed escape such as a final "%2" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A form body or query ("a=1&b=2") as a dictionary of decoded values.
inline std::map<std::string, std::string> formFields(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Splits before decoding, so an escaped separator stays in its value: "a=1%262&b" gives a
        // = "1&2" and b = "". A name that occurs twice keeps its last value.
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string pair = text.substr(start, end - start);
        // The first '=' divides the pair; later ones belong to the value.
        std::size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            out[percentDecode(pair)] = "";
        } else {
            out[percentDecode(pair.substr(0, eq))] = percentDecode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return out;
}

inline std::map<std::string, std::string> headerMap(const platform::HttpRequest& request) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : request.headers) {
        out[name] = value;
    }
    return out;
}

// A configured kit (test environment on a fixed REST host) with the fakes above.
class AccountTest : public ::testing::Test {
  public:
    // The "invalid" top-level domain is reserved and never resolves. kBase repeats this host, so
    // the two must change together.
    static constexpr const char* kHost = "rest.invalid";
    static constexpr const char* kBase = "https://rest.invalid/api";

    AccountTest() {
        // The layers are set before the kit is configured, so that configuring already finds the
        // fakes.
        rt.runtime().setLayer<platform::HttpClient>(http);
        rt.runtime().setLayer<platform::SecureStore>(secure);
        rt.runtime().setLayer<AccountControllerLink>(link);
        configureKitFor(rt, dir, kHost);
    }

    std::vector<RecordedEvent> records(const std::string& eventName) const {
        return recordedEvents(eventName);
    }

    // Members are destroyed in reverse order, so the runtime outlives the directory and the
    // fixture's own pointers.
    ScopedRuntime rt;
    TempDir dir;
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<RecordingControllerLink> link = std::make_shared<RecordingControllerLink>();
};

}  // namespace quellarion::testing
