/*
 * Builds a runtime around a clock and a main queue, finds the current one for the rest of the kit,
 * and takes it down in a fixed order. Shutdown first pays the owed completions and runs the phase
 * hooks, then the plain hooks, then stops the queue and drops the singletons. The directories,
 * hooks and singletons are changed under one mutex, while hooks and singleton destructors run
 * outside the scope that locks it. The default log, bundle and store are chosen here by the
 * runtime's mode.
 */
#include "platform/Runtime.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/Fatal.h"

namespace quellarion::platform {

namespace {
// A plain pointer that owns nothing: an installed runtime has to outlive its use through
// current(), or be replaced first.
std::atomic<Runtime*> g_installed{nullptr};
std::atomic<Runtime::Builder> g_builder{nullptr};

Runtime& defaultRuntime() {
    // Never destroyed: the kit may be used from static destructors of the host.
    static Runtime* rt = new Runtime(Runtime::Options{});
    return *rt;
}
}  // namespace

Runtime::Runtime(Options options) : m_options(std::move(options)) {
    m_clock = m_options.clock;
    if (!m_clock) {
        if (m_options.mode == Mode::Simulated) {
            m_clock = std::make_shared<ManualClock>();
        } else {
            m_clock = std::make_shared<SteadyClock>();
        }
    }
    // The queue takes the clock, so the clock must be settled by now.
    m_queue = std::make_unique<MainQueue>(m_clock);
    // A host callback that throws is caught at the queue and written to the system log.
    m_queue->setErrorHandler([this](const std::string& what) {
        layer<SystemLog>()->write("PublicLogs", "quellarionSDK", what);
    });
    // Runs once the queue exists but before its thread starts, so the builder can set up the
    // runtime before that thread runs a task.
    if (Builder builder = g_builder.load()) {
        builder(*this);
    }
    if (m_options.startKitThread) {
        m_queue->start();
    }
}

std::size_t Runtime::slotOf(const std::type_info& type) {
    // Never destroyed: layers are looked up from static destructors too.
    static auto* mutex = new std::mutex;
    static auto* slots = new std::unordered_map<std::type_index, std::size_t>;
    std::lock_guard lock(*mutex);
    // The size is read before the insertion, so the first type gets slot 0, the next slot 1, and a
    // known type keeps its number.
    return slots->try_emplace(std::type_index(type), slots->size()).first->second;
}

Runtime::Builder Runtime::setBuilder(Builder builder) {
    return g_builder.exchange(builder);
}

Runtime::~Runtime() {
    shutdown();
    // Also what was made after shutdown() (by a caller that went on pumping).
    dropSingletons();
}

// Tests the queue of the current runtime, so code running on another runtime's queue fails here
// unless that runtime is installed.
void assertOnMainQueue(const char* where) {
    if (!Runtime::current().mainQueue().runsHere()) {
        fatalError(std::string(where) + " runs off the main queue");
    }
}

Runtime& Runtime::current() {
    if (Runtime* rt = g_installed.load()) {
        return *rt;
    }
    return defaultRuntime();
}

// Returns the runtime installed before, or null, so that the caller can put it back.
Runtime* Runtime::install(Runtime* rt) {
    return g_installed.exchange(rt);
}

void Runtime::setBundleDirectory(std::string dir) {
    std::lock_guard lock(m_mutex);
    m_options.bundleDirectory = std::move(dir);
    slotIn(m_layers, slotOf<HostBundle>()).reset();
}

void Runtime::setDataDirectory(std::string dir) {
    std::lock_guard lock(m_mutex);
    m_options.dataDirectory = std::move(dir);
    slotIn(m_layers, slotOf<HostBundle>()).reset();
    // The default store's path comes from the bundle's data directory, so the store is dropped
    // along with the bundle.
    slotIn(m_layers, slotOf<DefaultsStore>()).reset();
}

void Runtime::onShutdown(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_shutdownHooks.push_back(std::move(hook));
}

void Runtime::onShutdownPhase(std::function<void()> hook, PhaseThread where) {
    std::lock_guard lock(m_mutex);
    m_phaseHooks.push_back(PhaseHook{std::move(hook), where});
}

void Runtime::runShutdownPhase(std::chrono::milliseconds bound) {
    std::vector<PhaseHook> hooks;
    {
        std::lock_guard lock(m_mutex);
        hooks.swap(m_phaseHooks);
    }
    // Both lambdas hold copies, because the queued task may still be running after this function
    // has returned.
    const auto runHooks = [owed = m_owed](const std::vector<PhaseHook>& list, bool onQueue) {
        owed->payAll();
        for (const auto& hook : list) {
            if (!onQueue && hook.where != PhaseThread::anyThread) {
                continue;
            }
            try {
                hook.run();
            } catch (...) {
                // One layer's failure leaves the others their turn.
            }
        }
    };
    const auto outcome = m_queue->runNow([runHooks, hooks] { runHooks(hooks, true); }, bound);
    if (outcome == MainQueue::RunOutcome::notStarted) {
        // The queue never began the task, so the caller does the work, leaving out hooks not
        // marked anyThread.
        runHooks(hooks, false);
    } else if (outcome == MainQueue::RunOutcome::stillRunning) {
        // A host completion paid there does not end: the caller pays the rest.
        m_owed->payAll();
    }
}

bool Runtime::shutdown(std::chrono::milliseconds bound) {
    // Only the first caller does the work; a later or concurrent one returns at once, with true
    // only if the first has finished.
    if (m_shutdownBegun.exchange(true)) {
        return m_shutdownFinished.load();
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // What remains of the one bound: with 1000 ms given and 300 ms spent on the phase and hooks,
    // the queue gets 700 ms; once overrun, it gets 0.
    const auto left = [deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    m_isShutDown.store(true);
    runShutdownPhase(bound);
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(m_mutex);
        hooks.swap(m_shutdownHooks);
    }
    // Last registered runs first, so a layer stops before those whose hooks were registered ahead
    // of its own.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        (*it)();
    }
    const bool stopped = m_queue->shutdown(left());
    // Tasks still queued are not run.
    dropSingletons();
    m_shutdownFinished.store(true);
    return stopped;
}

void Runtime::dropSingletons() {
    Table singletons;
    {
        std::lock_guard lock(m_mutex);
        singletons.swap(m_singletons);
    }
    // Destroyed after the lock is released, so a singleton's destructor may call back into the
    // runtime without meeting a held mutex.
    singletons.clear();
}

// ---------------------------------------------------------------- core layers

std::shared_ptr<SystemLog> SystemLog::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return std::make_shared<CapturingSystemLog>();
    }
    return std::make_shared<SyslogSystemLog>();
}

std::shared_ptr<HostBundle> HostBundle::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        auto bundle = std::make_shared<FixedHostBundle>();
        if (rt.options().bundleDirectory) {
            bundle->bundleDirectory = *rt.options().bundleDirectory;
        }
        if (rt.options().dataDirectory) {
            bundle->setDataDirectory(*rt.options().dataDirectory);
        }
        return bundle;
    }
    return std::make_shared<LinuxHostBundle>(rt.options().bundleDirectory,
                                             rt.options().dataDirectory);
}

std::shared_ptr<DefaultsStore> DefaultsStore::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return std::make_shared<MemoryDefaultsStore>();
    }
    const std::string dir = rt.bundle().dataDirectory();
    auto log = rt.layer<SystemLog>();
    std::shared_ptr<DefaultsStore> store;
    // If the directory cannot be made, the store stays null and takes the same fallback as a
    // failed open.
    if (makePrivateDirectory(dir)) {
        store = SqliteDefaultsStore::open(
            (std::filesystem::path(dir) / "defaults.sqlite").string(),
            [log](const std::string& line) { log->write("PublicLogs", "quellarionSDK", line); });
    }
    if (!store) {
        // No writable data directory: keep the session's state in memory rather than fail.
        log->write("PublicLogs", "quellarionSDK",
                   "defaults store could not be opened in " + dir + "; using memory");
        store = std::make_shared<MemoryDefaultsStore>(MemoryDefaultsStore::Tables::inMemory);
    }
    return store;
}

}  // namespace quellarion::platform
