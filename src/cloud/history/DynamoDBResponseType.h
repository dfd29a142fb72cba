#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/history/DynamoDBCycleInfoObject.h"

namespace quellarion {

// Why a history query failed: the service's error type (its short name, such
// as "ResourceNotFoundException"; empty when the service was not reached or
// its reply could not be read), its message and the HTTP status when a reply
// came. The texts hold no credential, signature or request content.
struct DynamoDBError {
    std::string type;
    std::string message;
    std::optional<long> httpStatus;

    // "type: message", or the message alone without a type.
    std::string description() const { return type.empty() ? message : type + ": " + message; }
};

// The result of a history query: an error, or the kept items (possibly none).
class DynamoDBResponseType {
  public:
    static DynamoDBResponseType error(DynamoDBError e) {
        return DynamoDBResponseType(std::move(e));
    }
    static DynamoDBResponseType success(std::vector<DynamoDBCycleInfoObject> items) {
        return DynamoDBResponseType(std::move(items));
    }

    const DynamoDBError* asError() const { return std::get_if<DynamoDBError>(&m_value); }
    const std::vector<DynamoDBCycleInfoObject>* asSuccess() const {
        return std::get_if<std::vector<DynamoDBCycleInfoObject>>(&m_value);
    }

  private:
    explicit DynamoDBResponseType(
        std::variant<DynamoDBError, std::vector<DynamoDBCycleInfoObject>> v)
        : m_value(std::move(v)) {}
    std::variant<DynamoDBError, std::vector<DynamoDBCycleInfoObject>> m_value;
};

}  // namespace quellarion
