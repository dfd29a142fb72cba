#include "account/QuellarionUser.h"

#include "account/AccountControllerLink.h"
#include "account/ApiService.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "foundation/SDKLogger.h"
#include "platform/PropertyList.h"
#include "platform/Runtime.h"
#include "platform/SecureStore.h"
#include "platform/SystemLog.h"

namespace quellarion {

namespace {

using TextField = std::string QuellarionUser::*;
using BoolField = bool QuellarionUser::*;

struct TextKey {
    const char* coding;  // field name: the key of the persisted form
    const char* server;  // key in a server reply
    TextField field;
};
struct BoolKey {
    const char* coding;
    const char* server;
    BoolField field;
};

using U = QuellarionUser;

const std::vector<TextKey>& textKeys() {
    static const std::vector<TextKey> keys = {
        {"email", "Email", &U::email},
        {"firstName", "FirstName", &U::firstName},
        {"lastName", "LastName", &U::lastName},
        {"sernum", "Sernum", &U::sernum},
        {"robotName", "MyRobotName", &U::robotName},
        {"language", "Language", &U::language},
        {"phone", "phone", &U::phone},
        {"id", "id", &U::id},
        {"securityStemp", "SecurityStamp", &U::securityStemp},
        {"location", "GeoLocation", &U::location},
        {"mobToken", "mob_token", &U::mobToken},
        {"token", "token", &U::token},
        {"refreshToken", "refresh_token", &U::refreshToken},
        {"appKey", "AppKey", &U::appKey},
    };
    return keys;
}

const std::vector<BoolKey>& boolKeys() {
    static const std::vector<BoolKey> keys = {
        {"newsLetter", "Newsletter", &U::newsLetter},
        {"terms", "terms", &U::terms},
        {"isReg", "isReg", &U::isReg},
        {"isCurrLowerThenX", "isCurrLowerThenX", &U::isCurrLowerThenX},
    };
    return keys;
}

// The text credentials kept in the secure item, by their field names (with accessKey).
const std::pair<const char*, TextField> kCredentialFields[] = {
    {"token", &U::token}, {"refreshToken", &U::refreshToken}, {"mobToken", &U::mobToken}};

void sendUpsert(const QuellarionUser& user) {
    std::vector<std::pair<std::string, std::string>> plain;
    for (const auto& [key, value] : user.upsertDict()) {
        plain.emplace_back(key, value.text() ? *value.text() : std::string());
    }
    std::string failedKey;
    auto params = detail::LoginManagerInternal::encodeFormValues(plain, failedKey);
    if (!params) {
        // It could never be sent: keep the record, do not retry it.
        KIT_LOG("user upsert not sent: " + failedKey + " cannot be percent-encoded");
        userstore::setUpsertPending(false);
        platform::Runtime::current().mainQueue().post(
            [] { detail::LoginManagerInternal::updateLocalUser(); });
        return;
    }
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService::upsertUser(user.token, user.accessKey), *params,
        [](QuellarionResponse<ValueMap> response) {
            if (response.isSuccess()) {
                userstore::setUpsertPending(false);
            } else {
                KIT_LOG("user upsert failed; it is sent again on the next connection");
            }
            detail::LoginManagerInternal::updateLocalUser();
        });
}

}  // namespace

QuellarionUser::QuellarionUser(const std::optional<ValueMap>& dict) {
    if (!dict) {
        return;
    }
    for (const auto& key : textKeys()) {
        const Value* v = dict->find(key.server);
        if (v && v->text()) {
            this->*key.field = *v->text();
        }
    }
    for (const auto& key : boolKeys()) {
        const Value* v = dict->find(key.server);
        if (v && v->boolValue()) {
            this->*key.field = *v->boolValue();
        }
    }
    if (const Value* v = dict->find("accessKey"); v && v->text()) {
        accessKey = *v->text();
    }
}

ValueMap QuellarionUser::encode() const {
    ValueMap out;
    // Field order of the record.
    out.set("email", email);
    out.set("firstName", firstName);
    out.set("lastName", lastName);
    out.set("newsLetter", newsLetter);
    out.set("sernum", sernum);
    out.set("robotName", robotName);
    out.set("language", language);
    out.set("phone", phone);
    out.set("terms", terms);
    out.set("id", id);
    out.set("securityStemp", securityStemp);
    out.set("isReg", isReg);
    out.set("isCurrLowerThenX", isCurrLowerThenX);
    out.set("location", location);
    out.set("mobToken", mobToken);
    out.set("token", token);
    out.set("refreshToken", refreshToken);
    out.set("appKey", appKey);
    if (accessKey) {
        out.set("accessKey", *accessKey);
    }
    return out;
}

std::optional<QuellarionUser> QuellarionUser::decode(const Value& coded) {
    const ValueMap* map = coded.map();
    if (!map) {
        return std::nullopt;
    }
    QuellarionUser user;
    for (const auto& key : textKeys()) {
        const Value* v = map->find(key.coding);
        if (!v || !v->text()) {
            return std::nullopt;
        }
        user.*key.field = *v->text();
    }
    for (const auto& key : boolKeys()) {
        const Value* v = map->find(key.coding);
        if (!v || !v->boolValue()) {
            return std::nullopt;
        }
        user.*key.field = *v->boolValue();
    }
    if (const Value* v = map->find("accessKey")) {
        if (!v->text()) {
            return std::nullopt;
        }
        user.accessKey = *v->text();
    }
    return user;
}

ValueMap QuellarionUser::toDict() const {
    ValueMap out;
    out.set("email", email);
    out.set("firstName", firstName);
    out.set("lastName", lastName);
    out.set("robotName", robotName);
    out.set("robotSN", sernum);
    out.set("phone", phone);
    out.set("mob_token", mobToken);
    out.set("token", token);
    out.set("refresh_token", refreshToken);
    if (accessKey) {
        out.set("accessKey", *accessKey);
    }
    out.set("Language", language);
    out.set("isReg", isReg);
    out.set("location", location);
    return out;
}

ValueMap QuellarionUser::upsertDict() const {
    ValueMap out;
    out.set("MyRobotName", robotName);
    out.set("sernum", sernum);
    out.set("email", email);
    out.set("firstName", firstName);
    out.set("lastName", lastName);
    out.set("Language", language);
    return out;
}

bool QuellarionUser::updateUserWithNewDetails(ConectivityType conectivityType) {
    std::string serial;
    std::string name;
    if (isBluetooth(conectivityType)) {
        if (auto model = AccountControllerLink::current()->selectedBLEScannedServerModel()) {
            serial = model->serialNumber().value_or("");
            name = model->robotName().value_or("");
        }
    }
    if (sernum == serial && robotName == name) {
        if (userstore::isUpsertPending()) {
            // The last change has not reached the server yet: send it again.
            sendUpsert(*this);
        }
        return false;
    }
    robotName = name;
    sernum = serial;
    userstore::setUpsertPending(true);
    sendUpsert(*this);
    return true;
}

namespace userstore {

namespace {

platform::DefaultsStore& defaults() {
    return platform::Runtime::current().defaults();
}

std::shared_ptr<platform::SecureStore> secureStore() {
    return platform::Runtime::current().layer<platform::SecureStore>();
}

QuellarionUser blanked(const QuellarionUser& user) {
    QuellarionUser copy = user;
    copy.token.clear();
    copy.refreshToken.clear();
    copy.mobToken.clear();
    copy.accessKey.reset();
    return copy;
}

}  // namespace

platform::Bytes defaultsCopy(const QuellarionUser& user) {
    auto bytes = platform::writeBinaryPropertyList(Value(blanked(user).encode()));
    return bytes ? *bytes : platform::Bytes{};
}

bool save(const QuellarionUser& user) {
    ValueMap credentials;
    credentials.set("token", user.token);
    credentials.set("refreshToken", user.refreshToken);
    credentials.set("mobToken", user.mobToken);
    if (user.accessKey) {
        credentials.set("accessKey", *user.accessKey);
    }
    auto secret = platform::writeBinaryPropertyList(Value(std::move(credentials)));
    auto record = platform::writeBinaryPropertyList(Value(blanked(user).encode()));
    if (!secret || !record) {
        remove();
        return false;
    }
    auto secure = secureStore();
    if (!secure->setItem(kUserKey, *secret)) {
        // Never fall back to the defaults store: the user keeps the session in
        // memory only, and an older item must not be paired with this record.
        KIT_LOG("the user's credentials could not be stored securely");
        if (!secure->removeItem(kUserKey)) {
            // The older item stays (the store cannot be reached): no record may
            // be paired with it at the next start, so there is none.
            defaults().remove(kUserKey);
            return false;
        }
    }
    if (!defaults().setData(kUserKey, *record)) {
        // The store logged why. The credentials just written must not be paired
        // with an older record at the next start: neither part stays.
        remove();
        return false;
    }
    return true;
}

std::optional<QuellarionUser> load() {
    auto bytes = defaults().data(kUserKey);
    if (!bytes) {
        // A sign-out while the secure store could not be changed left the
        // credentials there; they go as soon as the store answers.
        secureStore()->removeItem(kUserKey);
        return std::nullopt;
    }
    auto coded = platform::readPropertyList(*bytes);
    auto user = coded ? QuellarionUser::decode(*coded) : std::nullopt;
    if (!user) {
        // Read once per run: the record stays for inspection, and reads as none.
        platform::Runtime::current().layer<platform::SystemLog>()->write(
            "PublicLogs", "quellarionSDK", "the stored user record cannot be read; no user");
        return std::nullopt;
    }
    // A record written before the credentials moved out keeps its own values
    // until the next save; otherwise they come from the secure item.
    const auto item = secureStore()->lookup(kUserKey);
    if (item.state == platform::SecureStore::Lookup::State::Unavailable) {
        // The credentials may well be there (a locked keyring, a service that
        // does not answer): nobody is signed in for this run, and nothing is
        // removed, so that a later run finds the user again.
        platform::Runtime::current().layer<platform::SystemLog>()->write(
            "PublicLogs", "quellarionSDK",
            "the signed-in user's credentials cannot be read from the secure store now; no user "
            "for this run, the stored user is kept");
        return std::nullopt;
    }
    if (item.state == platform::SecureStore::Lookup::State::Found) {
        auto secret = platform::readPropertyList(item.value);
        const ValueMap* credentials = secret ? secret->map() : nullptr;
        if (credentials) {
            for (const auto& [name, field] : kCredentialFields) {
                const Value* v = credentials->find(name);
                user.value().*field = v && v->text() ? *v->text() : std::string();
            }
            if (const Value* key = credentials->find("accessKey"); key && key->text()) {
                user->accessKey = *key->text();
            }
        }
    }
    return user;
}

void remove() {
    defaults().remove(kUserKey);
    if (!secureStore()->removeItem(kUserKey)) {
        KIT_LOG(
            "the user's credentials could not be removed from the secure store now; they are "
            "removed at the next start that reaches it");
    }
}

bool isUpsertPending() {
    return defaults().boolean(kPendingUpsertKey).value_or(false);
}

void setUpsertPending(bool pending) {
    if (pending) {
        defaults().set(kPendingUpsertKey, Value(true));
    } else {
        defaults().remove(kPendingUpsertKey);
    }
}

}  // namespace userstore

}  // namespace quellarion
