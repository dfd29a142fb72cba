/*
 * Moves the four credential fields between a server map and the model by looping over one table of
 * keys and member pointers. The constructor is lenient and keeps whatever text it finds, while
 * decode() is strict for a map; sessionCredentials() then decides whether the result is usable.
 */
#include "cloud/AWSDynamicCredentialsModel.h"

#include <array>
#include <utility>

namespace quellarion {

namespace {

using Field = std::optional<std::string> AWSDynamicCredentialsModel::*;
const std::array<std::pair<const char*, Field>, 4> kFields = {{
    {"Token", &AWSDynamicCredentialsModel::token},
    {"TokenExpiration", &AWSDynamicCredentialsModel::tokenExpiration},
    {"AccessKeyId", &AWSDynamicCredentialsModel::accessKeyID},
    {"SecretAccessKey", &AWSDynamicCredentialsModel::secretAccessKey},
}};

}  // namespace

AWSDynamicCredentialsModel::AWSDynamicCredentialsModel(const ValueMap& dict) {
    for (const auto& [key, field] : kFields) {
        if (const Value* v = dict.find(key); v && v->isText()) {
            this->*field = *v->text();
        }
    }
}

std::optional<AWSDynamicCredentialsModel> AWSDynamicCredentialsModel::decode(const Value& value) {
    AWSDynamicCredentialsModel model;
    if (!value.isMap()) {
        // This is a present result with empty fields, not a failure, so callers still need
        // sessionCredentials() to tell whether there is anything to use.
        return model;
    }
    for (const auto& [key, field] : kFields) {
        const Value* v = value.map()->find(key);
        // One bad key rejects the whole map: with three keys as text and "Token" as a number, the
        // fields already filled are dropped with the local model.
        if (!v || !v->isText()) {
            return std::nullopt;
        }
        model.*field = *v->text();
    }
    return model;
}

ValueMap AWSDynamicCredentialsModel::encode() const {
    ValueMap out;
    for (const auto& [key, field] : kFields) {
        if (this->*field) {
            out.set(key, Value(*(this->*field)));
        }
    }
    return out;
}

std::optional<platform::AwsCredentials> AWSDynamicCredentialsModel::sessionCredentials() const {
    // Empty text counts as missing, because the constructor and decode() both accept it as a
    // value.
    if (!accessKeyID || accessKeyID->empty() || !secretAccessKey || secretAccessKey->empty() ||
        !token || token->empty()) {
        return std::nullopt;
    }
    return platform::AwsCredentials{*accessKeyID, *secretAccessKey, *token};
}

}  // namespace quellarion
