#include "platform/linux/SecretServiceSecureStore.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

}  // namespace

bool secretServiceAvailable(std::chrono::milliseconds bound) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        return false;
    }
    const std::string bus = address;
    return bounded(bound, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus.c_str(),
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

SecretServiceSecureStore::SecretServiceSecureStore(std::string scope) : m_scope(std::move(scope)) {}

std::optional<Bytes> SecretServiceSecureStore::item(const std::string& name) const {
    return bounded(kCallBound, [&](GCancellable* cancellable) -> std::optional<Bytes> {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(
            schema(), cancellable, &error, "scope", m_scope.c_str(), "item", name.c_str(), nullptr);
        dropError(error);
        if (!value) {
            return std::nullopt;
        }
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        Bytes bytes(reinterpret_cast<const std::uint8_t*>(data),
                    reinterpret_cast<const std::uint8_t*>(data) + length);
        secret_value_unref(value);
        return bytes;
    });
}

bool SecretServiceSecureStore::setItem(const std::string& name, const Bytes& value) {
    return bounded(kCallBound, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        SecretValue* secret =
            secret_value_new(reinterpret_cast<const gchar*>(value.data()),
                             static_cast<gssize>(value.size()), "application/octet-stream");
        const std::string label = "Quellarion " + name;
        const gboolean ok = secret_password_store_binary_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, cancellable, &error,
            "scope", m_scope.c_str(), "item", name.c_str(), nullptr);
        secret_value_unref(secret);
        dropError(error);
        return ok == TRUE;
    });
}

void SecretServiceSecureStore::removeItem(const std::string& name) {
    bounded(kCallBound, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), cancellable, &error, "scope", m_scope.c_str(), "item",
                                   name.c_str(), nullptr);
        dropError(error);
        return true;
    });
}

}  // namespace quellarion::platform
