#pragma once

#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/enums/ConectivityType.h"
#include "platform/DefaultsStore.h"
#include "quellarion/Value.h"

namespace quellarion {

// The signed-in user as the kit keeps it: the account data of a sign-in or
// refresh reply, the credentials of the user calls and the user's robot.
// A plain value record.
struct QuellarionUser : public QelSerializeable {
    // Every text empty, every Boolean false, no accessKey.
    QuellarionUser() = default;
    // From the "Data" of a sign-in or refresh reply: a value of the wrong type
    // or a missing key gives the empty text or false; accessKey only when text.
    explicit QuellarionUser(const std::optional<ValueMap>& dict);

    // The coded form: the 18 fields under their field names, accessKey only
    // when present.
    ValueMap encode() const;
    // The reverse: every one of the 18 keys is required with its type; a
    // present accessKey must be text.
    static std::optional<QuellarionUser> decode(const Value& coded);

    // The host dictionary (credentials included: it goes to the host only).
    ValueMap toDict() const override;
    bool carriesCredentials() const override { return true; }

    // The parameters of the upsert call, in plain text.
    ValueMap upsertDict() const;

    // Takes the selected robot's serial and name for a Bluetooth choice (empty
    // for the cloud); when they differ from the record's, stores them and sends
    // the upsert. True when the fields changed and the upsert was started.
    // A robot change whose upsert has not yet reached the server is sent again
    // on the next call, even when nothing changed since.
    bool updateUserWithNewDetails(ConectivityType conectivityType);

    // Field by field.
    bool operator==(const QuellarionUser& other) const { return encode() == other.encode(); }

    std::string email;
    std::string firstName;
    std::string lastName;
    bool newsLetter = false;
    std::string sernum;
    std::string robotName;
    std::string language;
    std::string phone;
    bool terms = false;
    std::string id;
    std::string securityStemp;
    bool isReg = false;
    bool isCurrLowerThenX = false;
    std::string location;
    std::string mobToken;
    std::string token;
    std::string refreshToken;
    std::string appKey;
    std::optional<std::string> accessKey;
};

// The persisted form of the stored user: the record (without credentials) as a
// binary property list in the defaults entry "quellarionAppUser", and the
// credentials in the secure store item of the same name.
namespace userstore {

inline constexpr const char* kUserKey = "quellarionAppUser";
// Set while a robot change of the stored user has not been accepted by the server.
inline constexpr const char* kPendingUpsertKey = "quellarionPendingUpsert";

// Writes the record; false when it could not be encoded (the entry is then
// removed) or the defaults store refused the write.
bool save(const QuellarionUser& user);
// Reads the record; absent when there is none, it is not data, or it does not decode.
std::optional<QuellarionUser> load();
// Removes the defaults entry and the secure item.
void remove();

// The defaults copy of a record: credentials blanked, no accessKey.
platform::Bytes defaultsCopy(const QuellarionUser& user);

bool isUpsertPending();
void setUpsertPending(bool pending);

}  // namespace userstore

}  // namespace quellarion
