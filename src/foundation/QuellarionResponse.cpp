#include "foundation/QuellarionResponse.h"

namespace quellarion {

NetworkingErrors NetworkingErrors::requestError(std::optional<std::string> error) {
    return NetworkingErrors(RequestError{std::move(error)});
}

NetworkingErrors NetworkingErrors::statusCodeFromServer(StatusCode status, std::string message) {
    return NetworkingErrors(StatusCodeFromServer{std::move(status), std::move(message)});
}

NetworkingErrors NetworkingErrors::noInternet() {
    return NetworkingErrors(NoInternet{});
}

StatusDictionary NetworkingErrors::statusDictionary() const {
    if (const auto* request = std::get_if<RequestError>(&m_value)) {
        // The debug text of an optional platform error: the word nil when there
        // is none, the error's text wrapped as Optional(...) otherwise.
        return {{"-1000", request->error ? "Optional(" + *request->error + ")" : "nil"}};
    }
    if (const auto* server = std::get_if<StatusCodeFromServer>(&m_value)) {
        return {{server->status.code(), server->status.description() + " - " + server->message}};
    }
    return {{"-100", "no Internet"}};
}

ValueMap NetworkingErrors::toDict() const {
    ValueMap out;
    for (const auto& [code, text] : statusDictionary()) {
        out.set(code, Value(text));
    }
    return out;
}

}  // namespace quellarion
