#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/HostBundle.h"
#include "platform/MainQueue.h"
#include "platform/OwedCompletions.h"
#include "platform/SystemLog.h"

namespace quellarion::platform {

// The one object that owns the kit's singletons and platform layers. The
// process-wide runtime is created on first use and never destroyed by static
// destructors; tests install a fresh one with testing::ScopedRuntime.
//
// A platform layer T is created on first use by `T::makeDefault(Runtime&)`,
// which picks the Linux or the simulated implementation by mode(); a test may
// install its own with setLayer<T>().
class Runtime {
  public:
    enum class Mode { Linux, Simulated };

    struct Options {
        Mode mode = Mode::Linux;
        std::shared_ptr<Clock> clock;  // default: steady (Linux) or manual (Simulated)
        bool startKitThread = true;    // false: the host or the test pumps the queue
        std::optional<std::string> bundleDirectory;
        std::optional<std::string> dataDirectory;
    };

    explicit Runtime(Options options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime in force: the installed one, else the process-wide default.
    static Runtime& current();
    // Installs rt as the runtime in force (nullptr: back to the default) and
    // returns the previous installed one.
    static Runtime* install(Runtime* rt);

    // What runs at the end of every runtime's construction: the kit's top
    // layer registers the function that installs the upper layers'
    // implementations of the interfaces declared low (the controller's session
    // reader, its link for the transports, ...). Without one, each interface
    // has its default. Returns the previous one.
    using Builder = void (*)(Runtime&);
    static Builder setBuilder(Builder builder);

    Mode mode() const { return m_options.mode; }
    const Options& options() const { return m_options; }
    Clock& clock() { return *m_clock; }
    std::shared_ptr<Clock> clockPtr() { return m_clock; }
    MainQueue& mainQueue() { return *m_queue; }

    template <class T>
    std::shared_ptr<T> layer() {
        const std::size_t slot = slotOf<T>();
        std::lock_guard lock(m_mutex);
        if (!slotIn(m_layers, slot)) {
            // Made before it is stored: making it may look up (and add) other layers.
            auto made = T::makeDefault(*this);
            slotIn(m_layers, slot) = std::move(made);
        }
        return std::static_pointer_cast<T>(m_layers[slot]);
    }
    template <class T>
    void setLayer(std::shared_ptr<T> layer) {
        const std::size_t slot = slotOf<T>();
        std::lock_guard lock(m_mutex);
        slotIn(m_layers, slot) = std::move(layer);
    }

    // The singleton of type T of this runtime, created on first use.
    template <class T>
    std::shared_ptr<T> singleton() {
        const std::size_t slot = slotOf<T>();
        std::lock_guard lock(m_mutex);
        if (!slotIn(m_singletons, slot)) {
            // Made before it is stored: its constructor may look up other singletons.
            auto made = std::make_shared<T>();
            slotIn(m_singletons, slot) = std::move(made);
        }
        return std::static_pointer_cast<T>(m_singletons[slot]);
    }
    // The singleton of type T when it exists already (no creation).
    template <class T>
    std::shared_ptr<T> existingSingleton() {
        const std::size_t slot = slotOf<T>();
        std::lock_guard lock(m_mutex);
        if (slot >= m_singletons.size()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(m_singletons[slot]);
    }
    template <class T>
    void setSingleton(std::shared_ptr<T> value) {
        const std::size_t slot = slotOf<T>();
        std::lock_guard lock(m_mutex);
        slotIn(m_singletons, slot) = std::move(value);
    }

    // Host settings that must be known before the bundle layer is created.
    void setBundleDirectory(std::string dir);
    void setDataDirectory(std::string dir);

    // Convenience for the core layers.
    DefaultsStore& defaults() { return *layer<DefaultsStore>(); }
    HostBundle& bundle() { return *layer<HostBundle>(); }
    SystemLog& systemLog() { return *layer<SystemLog>(); }

    // Registers work to run once at shutdown(), before the kit thread stops:
    // layers that own a thread (the HTTP worker, the network watcher) stop it
    // there. Hooks run in the reverse order of their registration, on the
    // thread that called shutdown(), after the shutdown phase.
    void onShutdown(std::function<void()> hook);

    // The host completions this runtime owes (see foundation/HostCompletion.h).
    OwedCompletions& owedCompletions() { return *m_owed; }

    // Where a hook of the shutdown phase may run.
    enum class PhaseThread : std::uint8_t {
        mainQueue,  // only on the main queue
        anyThread,  // on the thread that called shutdown() too, if the queue does not come free
    };
    // Registers work for the shutdown phase, the first step of shutdown() (and
    // of the runtime's destruction): on the main queue (the kit's thread, or
    // the calling thread where the host pumps the queue), while every layer
    // still works, shutdown() waiting for it within its bound. The owed host
    // completions are paid there first, then the hooks run in the order of
    // their registration: a layer that keeps work back (a write-behind store)
    // finishes it there. When the queue does not come free within the bound (a
    // task that does not end), the owed completions and the anyThread hooks run
    // on the calling thread instead and the others are skipped; when the phase
    // itself does not end in time (a host completion that blocks), the calling
    // thread pays the completions it has not reached yet.
    void onShutdownPhase(std::function<void()> hook, PhaseThread where = PhaseThread::mainQueue);

    // The shutdown phase, the shutdown hooks, then stops the kit thread and
    // drops the singletons, all within `bound`. Runs once: a second call (also
    // one from a completion that the phase pays) does nothing and answers
    // whether the first has finished.
    bool shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    // True once shutdown() has begun. Nothing runs the main queue afterwards, so
    // a public call with a completion checks this first and completes at once
    // with a failure instead of posting work that would never run. Safe from
    // any thread.
    bool isShutDown() const { return m_isShutDown.load(); }

  private:
    // Layers and singletons sit in tables indexed by their type's slot: one
    // number per type, the same in every runtime, looked up by the type's
    // identity once and then kept, so that a lookup does not hash the name.
    using Table = std::vector<std::shared_ptr<void>>;
    static std::size_t slotOf(const std::type_info& type);
    template <class T>
    static std::size_t slotOf() {
        static const std::size_t slot = slotOf(typeid(T));
        return slot;
    }
    static std::shared_ptr<void>& slotIn(Table& table, std::size_t slot) {
        if (slot >= table.size()) {
            table.resize(slot + 1);
        }
        return table[slot];
    }

    Options m_options;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<MainQueue> m_queue;
    std::recursive_mutex m_mutex;
    Table m_layers;
    Table m_singletons;
    struct PhaseHook {
        std::function<void()> run;
        PhaseThread where;
    };
    void runShutdownPhase(std::chrono::milliseconds bound);
    void dropSingletons();

    std::vector<std::function<void()>> m_shutdownHooks;
    std::vector<PhaseHook> m_phaseHooks;
    std::shared_ptr<OwedCompletions> m_owed = std::make_shared<OwedCompletions>();
    std::atomic<bool> m_isShutDown{false};
    std::atomic<bool> m_shutdownBegun{false};
    std::atomic<bool> m_shutdownFinished{false};
};

// Stops the process (fatalError) when called off the main queue of the runtime
// in force: state confined to the queue is read and written there only. Every
// accessor of such state starts with KIT_ASSERT_ON_MAIN_QUEUE().
void assertOnMainQueue(const char* where);

}  // namespace quellarion::platform

#define KIT_ASSERT_ON_MAIN_QUEUE() ::quellarion::platform::assertOnMainQueue(__func__)
