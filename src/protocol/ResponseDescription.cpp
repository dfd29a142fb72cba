/*
 * Converts a parsed Response into a generic Value map. The response kind decides the keys: an
 * error gives its name and possibly a detail, while the success kinds give the profile key plus
 * either a text or the command and its value. That value is a std::any, so describeValue tries the
 * known payload types one after another until one matches.
 */
#include "protocol/ResponseDescription.h"

#include <memory>
#include <vector>

#include "foundation/JSONAble.h"
#include "foundation/SDKLogger.h"
#include "model/CleaningModeModel.h"
#include "model/DelayModel.h"
#include "model/LedModel.h"
#include "model/QuickModeFeatureModel.h"
#include "model/WeeklyModel.h"
#include "protocol/PSState.h"
#include "protocol/WifiNetworkObject.h"

namespace quellarion::detail {

namespace {

// The pointer form of any_cast gives null on a type mismatch instead of throwing, which lets
// describeValue probe one type after another.
template <class T>
const T* as(const std::any& value) {
    return std::any_cast<T>(&value);
}

Value describeValue(const std::any& value) {
    if (!value.has_value()) {
        return Value();
    }
    if (const auto* t = as<std::string>(value)) {
        return Value(*t);
    }
    if (const auto* b = as<bool>(value)) {
        return Value(*b);
    }
    if (const auto* i = as<std::int64_t>(value)) {
        return Value(*i);
    }
    // Needed beside the std::int64_t test: any_cast matches the exact stored type and converts
    // nothing, so a stored int is not found as a wider integer.
    if (const auto* i = as<int>(value)) {
        return Value(*i);
    }
    if (const auto* list = as<std::vector<WifiNetworkObject>>(value)) {
        return toValue(*list);
    }
    if (const auto* led = as<LedModel>(value)) {
        return toValue(*led);
    }
    if (const auto* weekly = as<std::shared_ptr<WeeklyModel>>(value)) {
        return toValue(*weekly);
    }
    if (const auto* delay = as<DelayModel>(value)) {
        return toValue(*delay);
    }
    if (const auto* quick = as<QuickModeFeatureModel>(value)) {
        return toValue(*quick);
    }
    if (const auto* state = as<PSState>(value)) {
        return Value(static_cast<std::int64_t>(rawValue(*state)));
    }
    // A payload type without a branch above is shown by its type name only. The text of name()
    // differs between compilers, so nothing should compare against it.
    return Value("<" + std::string(value.type().name()) + ">");
}

}  // namespace

Value describe(const Response& response) {
    ValueMap out;
    switch (response.kind()) {
        case Response::Kind::error: {
            const Errors& error = *response.error();
            out.set("error", Value(error.name()));
            // A Wi-Fi error takes precedence over a status; with neither, the map has no "detail"
            // key at all.
            if (const auto wifi = error.wifiError()) {
                out.set("detail", Value(caseName(*wifi)));
            } else if (const auto& status = error.status()) {
                out.set("detail", Value(status->description()));
            }
            break;
        }
        case Response::Kind::successText:
            // The dereference requires that a success response carries a profile; the success case
            // below relies on the same.
            out.set("success", Value(ProfileAPI::rawValue(*response.profile())));
            out.set("text", Value(response.text()));
            break;
        case Response::Kind::success:
            out.set("success", Value(ProfileAPI::rawValue(*response.profile())));
            out.set("command", Value(caseName(response.command()->kind())));
            out.set("value", describeValue(response.value()));
            break;
    }
    return Value(std::move(out));
}

}  // namespace quellarion::detail
