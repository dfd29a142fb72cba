#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "foundation/SDKLogger.h"

namespace quellarion::detail {

// Runs a host callback: one that throws is handed to `report` (with the
// exception's text) and goes no further. Returns false when it threw.
template <class F, class Report>
bool callHostReporting(F&& f, Report&& report) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        report(std::string(e.what()));
    } catch (...) {
        report(std::string());
    }
    return false;
}

// Runs a host callback: one that throws is logged ("<what> threw: ...") and
// goes no further, so host code never unwinds through the kit.
template <class F>
bool callHost(F&& f, const char* what = "host callback") {
    return callHostReporting(std::forward<F>(f), [what](const std::string& text) {
        KIT_LOG(std::string(what) + " threw" + (text.empty() ? "" : ": " + text));
    });
}

// True once the kit's runtime has begun to shut down: from then on the kit
// pays the completions it owes (foundation/HostCompletion.h) and calls no
// delegate.
bool hostReportsEnded();

// A host delegate as the kit holds it: weakly, and reachable only through
// call(), which runs inside the host-callback guard. There is no way to get
// the delegate itself back for calling it; reference() hands the host its own
// object (a public getter), and comparisons say which object is held. After
// shutdown a report is dropped.
template <class Delegate>
class GuardedHost {
  public:
    GuardedHost() = default;
    GuardedHost(std::weak_ptr<Delegate> delegate) : m_delegate(std::move(delegate)) {}
    GuardedHost(const std::shared_ptr<Delegate>& delegate) : m_delegate(delegate) {}

    // Runs `f(delegate)` on the live delegate inside the guard. False when
    // there is no live delegate (the report is dropped) or the call threw.
    template <class F>
    bool call(F&& f) const {
        const auto delegate = m_delegate.lock();
        if (!delegate || hostReportsEnded()) {
            return false;
        }
        return callHost([&] { f(*delegate); });
    }

    bool alive() const { return !m_delegate.expired(); }
    explicit operator bool() const { return alive(); }

    // The held object, for giving it back to the host that set it.
    std::weak_ptr<Delegate> reference() const { return m_delegate; }

    friend bool operator==(const GuardedHost& held, const std::shared_ptr<Delegate>& other) {
        return held.m_delegate.lock() == other;
    }
    friend bool operator==(const GuardedHost& held, std::nullptr_t) { return !held.alive(); }

  private:
    std::weak_ptr<Delegate> m_delegate;
};

}  // namespace quellarion::detail
