#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/AppConfiguration.h"
#include "foundation/HostCallback.h"
#include "platform/OwedCompletions.h"
#include "platform/Runtime.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion::detail {

// The one way a public call takes in a host completion, so that the kit owes
// it for as long as it has not run. While the kit runs, the call gets back the
// completion to keep in its place: the first call of it runs the host's, every
// later one does nothing, and when none has come by the time the kit shuts
// down (QuellarionRuntime::shutdown(), or its runtime's teardown) the shutdown
// phase runs `payShutDown(host's completion, shut-down status)` once, inside
// the host-callback guard, on the main queue, before shutdown() returns. Once
// the kit has shut down, `payShutDown` runs at once, on the calling thread,
// and the call gets nothing back: it goes no further. A missing completion
// becomes one that ignores its answer.
//
//     auto kept = detail::acceptHostCompletion(
//         std::move(completion), [](auto& c, const StatusDictionary& s) { c(false, s); });
//     if (!kept) {
//         return;
//     }
//     post([completion = std::move(*kept)] { ... completion(true, status); });
template <class... Args, class PayShutDown>
std::optional<std::function<void(Args...)>> acceptHostCompletion(
    std::function<void(Args...)> completion, PayShutDown payShutDown) {
    using Completion = std::function<void(Args...)>;
    using Entry = platform::OwedCompletion<Args...>;
    if (!completion) {
        completion = [](Args...) {};
    }
    auto entry = std::make_shared<Entry>(std::move(completion), [payShutDown](Completion& host) {
        callHost([&] { payShutDown(host, app::shutDownStatus().dictionary()); }, "host completion");
    });
    auto& rt = platform::Runtime::current();
    if (rt.isShutDown() || !rt.owedCompletions().keep(entry)) {
        entry->payAtShutdown();
        return std::nullopt;
    }
    return Completion([entry](Args... args) {
        if (auto host = entry->take()) {
            host(std::forward<Args>(args)...);
        }
    });
}

}  // namespace quellarion::detail
