#pragma once

#include <optional>
#include <string>

#include "platform/AwsSigV4.h"
#include "quellarion/Value.h"

namespace quellarion {

// The temporary AWS credentials the maker's server hands out for one robot.
// Shared by reference; lives as long as the session setup that receives it and
// is never stored. Its fields are secrets: never logged.
class AWSDynamicCredentialsModel {
  public:
    std::optional<std::string> token;            // "Token"
    std::optional<std::string> tokenExpiration;  // "TokenExpiration", carried only
    std::optional<std::string> accessKeyID;      // "AccessKeyId"
    std::optional<std::string> secretAccessKey;  // "SecretAccessKey"

    AWSDynamicCredentialsModel() = default;
    // init(dict:): each field is the value under its server key when that value
    // is text, otherwise absent.
    explicit AWSDynamicCredentialsModel(const ValueMap& dict);

    // The decoding form: a value that is not a map leaves every field absent;
    // otherwise each of the four keys must be present as text, or the decoding
    // fails (absent).
    static std::optional<AWSDynamicCredentialsModel> decode(const Value& value);
    // Each present field under its key; absent ones are omitted.
    ValueMap encode() const;

    // What a session needs (access key, secret key, session token), or absent
    // when one of them is missing or empty.
    std::optional<platform::AwsCredentials> sessionCredentials() const;
};

}  // namespace quellarion
