#include "platform/linux/SecretServiceSecureStore.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace quellarion::platform {

namespace {

constexpr const char* kSchemaName = "org.quellarion.sdk.SecureItem";
constexpr const char* kSecretsName = "org.freedesktop.secrets";

const SecretSchema* schema() {
    // Made once and kept for the life of the process.
    static const SecretSchema* s =
        secret_schema_new(kSchemaName, SECRET_SCHEMA_NONE, "scope", SECRET_SCHEMA_ATTRIBUTE_STRING,
                          "item", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return s;
}

// Runs f(cancellable) on this thread; a watchdog cancels it once `bound` has passed.
template <class F>
auto bounded(std::chrono::milliseconds bound, F f) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, bound, [&] { return done; })) {
            g_cancellable_cancel(cancellable);
        }
    });
    auto result = f(cancellable);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

void dropError(GError*& error) {
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
}

// The attributes of one item of one scope.
class Attributes {
  public:
    Attributes(const std::string& scope, const std::string& name)
        : m_table(secret_attributes_build(schema(), "scope", scope.c_str(), "item", name.c_str(),
                                          nullptr)) {}
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return m_table; }

  private:
    GHashTable* m_table;
};

// What one call came to: ok, or the reason it failed.
struct Outcome {
    bool ok = false;
    std::string why;
};

}  // namespace

bool secretServiceAvailable(const std::string& address, std::chrono::milliseconds bound) {
    return bounded(bound, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &error);
        if (!connection) {
            dropError(error);
            return false;
        }
        gboolean hasOwner = FALSE;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(bound.count()), cancellable, &error);
        if (reply) {
            g_variant_get(reply, "(b)", &hasOwner);
            g_variant_unref(reply);
        }
        dropError(error);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return hasOwner == TRUE;
    });
}

bool secretServiceAvailable(std::chrono::milliseconds bound) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        return false;
    }
    return secretServiceAvailable(std::string(address), bound);
}

namespace {

// Runs one call of the store on libsecret's proxy of the service, bounded. A
// call that fails for another reason than the bound is tried once more on a
// fresh proxy: a service that was restarted knows nothing of the session the
// proxy opened with its predecessor.
//
// The proxy is made with `context` as this thread's default, so the signals it
// subscribes to are queued there; they are dispatched after every call (nothing
// else runs that context), which also drops what they hold of the proxy and
// its connection once the proxy is let go.
template <class Call>
Outcome runOnService(GMainContext* context, std::chrono::milliseconds bound, Call call) {
    g_main_context_push_thread_default(context);
    Outcome outcome = bounded(bound, [&](GCancellable* cancellable) {
        Outcome result;
        for (int attempt = 0; attempt < 2; ++attempt) {
            GError* error = nullptr;
            SecretService* service =
                secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
            if (!service) {
                result.why = error ? error->message : "the session bus cannot be reached";
                dropError(error);
                return result;
            }
            const bool ok = call(service, cancellable, &error);
            g_object_unref(service);
            if (ok) {
                dropError(error);
                result.ok = true;
                result.why.clear();
                return result;
            }
            result.why = error ? error->message : "the service refused the call";
            dropError(error);
            if (g_cancellable_is_cancelled(cancellable)) {
                result.why = "no answer within " + std::to_string(bound.count()) + " ms";
                break;
            }
            secret_service_disconnect();
        }
        return result;
    });
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    return outcome;
}

}  // namespace

SecretServiceSecureStore::SecretServiceSecureStore(std::string scope, std::string busAddress,
                                                   LogLine logLine, std::chrono::milliseconds bound)
    : m_scope(std::move(scope)),
      m_address(std::move(busAddress)),
      m_logLine(std::move(logLine)),
      m_bound(bound),
      m_context(g_main_context_new()) {}

SecretServiceSecureStore::~SecretServiceSecureStore() {
    // libsecret keeps its proxy (and with it the session bus connection) for
    // the life of the process unless told otherwise; the next user opens anew.
    secret_service_disconnect();
    g_main_context_push_thread_default(m_context);
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
}

void SecretServiceSecureStore::report(bool ok, const std::string& why) const {
    if (ok == !m_failing) {
        return;
    }
    m_failing = !ok;
    if (!m_logLine) {
        return;
    }
    if (ok) {
        m_logLine("secure store: the Secret Service answers again");
    } else {
        m_logLine("secure store: the Secret Service cannot be used (" + why +
                  "); credentials stay in memory until it answers, never in a file");
    }
}

SecureStore::Lookup SecretServiceSecureStore::lookup(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const Attributes attributes(m_scope, name);
    Lookup found;
    bool locked = false;
    Outcome outcome = runOnService(
        m_context, m_bound, [&](SecretService* service, GCancellable* cancellable, GError** error) {
            found = Lookup{};
            locked = false;
            // Locked items are found too, so that a locked collection reads as
            // unavailable rather than as holding no item. No unlock is asked
            // for: a read never brings up the desktop's prompt (which the bound
            // would take away again before anyone could answer it).
            GList* items = secret_service_search_sync(
                service, schema(), attributes.get(),
                static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                cancellable, error);
            if (!items && *error) {
                return false;
            }
            for (GList* it = items; it; it = it->next) {
                auto* item = static_cast<SecretItem*>(it->data);
                if (secret_item_get_locked(item)) {
                    locked = true;
                    continue;
                }
                SecretValue* value = secret_item_get_secret(item);
                if (!value) {
                    locked = true;  // unlocked, yet the secret could not be had
                    continue;
                }
                gsize length = 0;
                const gchar* data = secret_value_get(value, &length);
                found.state = Lookup::State::Found;
                found.value.assign(reinterpret_cast<const std::uint8_t*>(data),
                                   reinterpret_cast<const std::uint8_t*>(data) + length);
                secret_value_unref(value);
                break;
            }
            g_list_free_full(items, g_object_unref);
            return true;
        });
    if (outcome.ok && found.state != Lookup::State::Found && locked) {
        outcome = Outcome{false, "the item's collection is locked"};
    }
    report(outcome.ok, outcome.why);
    if (!outcome.ok) {
        return Lookup{Lookup::State::Unavailable, {}};
    }
    return found;
}

std::optional<Bytes> SecretServiceSecureStore::item(const std::string& name) const {
    Lookup found = lookup(name);
    if (found.state != Lookup::State::Found) {
        return std::nullopt;
    }
    return std::move(found.value);
}

bool SecretServiceSecureStore::setItem(const std::string& name, const Bytes& value) {
    std::lock_guard lock(m_mutex);
    const Attributes attributes(m_scope, name);
    const std::string label = "Quellarion " + name;
    Outcome outcome = runOnService(
        m_context, m_bound, [&](SecretService* service, GCancellable* cancellable, GError** error) {
            SecretValue* secret =
                secret_value_new(reinterpret_cast<const gchar*>(value.data()),
                                 static_cast<gssize>(value.size()), "application/octet-stream");
            const gboolean ok = secret_service_store_sync(service, schema(), attributes.get(),
                                                          SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                          secret, cancellable, error);
            secret_value_unref(secret);
            return ok == TRUE;
        });
    report(outcome.ok, outcome.why);
    return outcome.ok;
}

bool SecretServiceSecureStore::removeItem(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const Attributes attributes(m_scope, name);
    Outcome outcome = runOnService(
        m_context, m_bound, [&](SecretService* service, GCancellable* cancellable, GError** error) {
            // False without an error: there was no such item.
            return secret_service_clear_sync(service, schema(), attributes.get(), cancellable,
                                             error) == TRUE ||
                   !*error;
        });
    report(outcome.ok, outcome.why);
    return outcome.ok;
}

}  // namespace quellarion::platform
