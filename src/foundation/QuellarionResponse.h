#pragma once

#include <optional>
#include <string>
#include <variant>

#include "foundation/JSONAble.h"
#include "foundation/StatusCode.h"
#include "quellarion/Value.h"

namespace quellarion {

// A REST failure.
class NetworkingErrors : public QelSerializeable {
  public:
    struct RequestError {
        // The platform error's debug text; absent when there was none.
        std::optional<std::string> error;
    };
    struct StatusCodeFromServer {
        StatusCode status;
        std::string message;
    };
    struct NoInternet {};

    static NetworkingErrors requestError(std::optional<std::string> error = std::nullopt);
    static NetworkingErrors statusCodeFromServer(StatusCode status, std::string message);
    static NetworkingErrors noInternet();

    const std::variant<RequestError, StatusCodeFromServer, NoInternet>& value() const {
        return m_value;
    }

    // One entry, every value text: "-1000" with the error's debug text (the
    // word nil when there is none, otherwise wrapped as Optional(...)); the
    // status's code with its description, " - " and the message; "-100" with
    // "no Internet".
    ValueMap toDict() const override;
    StatusDictionary statusDictionary() const;

  private:
    explicit NetworkingErrors(std::variant<RequestError, StatusCodeFromServer, NoInternet> v)
        : m_value(std::move(v)) {}
    std::variant<RequestError, StatusCodeFromServer, NoInternet> m_value;
};

// The decoded REST reply: "Alert", "Data" and "Status".
template <class T>
class QuellarionServerResponse {
  public:
    // alert and status are taken when they are text; data when it is of type T
    // (a ValueMap or a ValueList).
    explicit QuellarionServerResponse(const std::optional<ValueMap>& dict) {
        if (!dict) {
            return;
        }
        if (const Value* v = dict->find("Alert"); v && v->isText()) {
            alert = *v->text();
        }
        if (const Value* v = dict->find("Status"); v && v->isText()) {
            status = *v->text();
        }
        if (const Value* v = dict->find("Data")) {
            if constexpr (std::is_same_v<T, ValueMap>) {
                if (v->isMap()) {
                    data = *v->map();
                }
            } else if constexpr (std::is_same_v<T, ValueList>) {
                if (v->isList()) {
                    data = *v->list();
                }
            } else {
                data = *v;
            }
        }
    }
    std::optional<std::string> alert;
    std::optional<T> data;
    std::optional<std::string> status;
};

// The result of every REST call.
template <class T>
class QuellarionResponse {
  public:
    struct Success {
        std::optional<T> data;
    };
    struct FailWithObject {
        StatusCode status;
        std::optional<T> data;
    };
    struct Fail {
        NetworkingErrors error;
    };

    static QuellarionResponse success(std::optional<T> data) {
        return QuellarionResponse(Success{std::move(data)});
    }
    static QuellarionResponse failWithObject(StatusCode status, std::optional<T> data) {
        return QuellarionResponse(FailWithObject{std::move(status), std::move(data)});
    }
    static QuellarionResponse fail(NetworkingErrors error) {
        return QuellarionResponse(Fail{std::move(error)});
    }

    bool isSuccess() const { return std::holds_alternative<Success>(m_value); }
    const Success* asSuccess() const { return std::get_if<Success>(&m_value); }
    const FailWithObject* asFailWithObject() const { return std::get_if<FailWithObject>(&m_value); }
    const Fail* asFail() const { return std::get_if<Fail>(&m_value); }

  private:
    explicit QuellarionResponse(std::variant<Success, FailWithObject, Fail> v)
        : m_value(std::move(v)) {}
    std::variant<Success, FailWithObject, Fail> m_value;
};

}  // namespace quellarion
