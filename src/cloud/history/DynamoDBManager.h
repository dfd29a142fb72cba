#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cloud/history/ComparingType.h"
#include "cloud/history/DynamoDBResponseType.h"
#include "platform/AwsServiceConfiguration.h"

namespace quellarion {

namespace detail {
class DynamoDBClient;
}

// The reader of one robot's cleaning history in the cloud history table: one
// key-condition query per call, newest first. The key condition is built only
// from the constants below; the serial and the turn-on count go as expression
// attribute values, never into the expression's text.
//
// A query completes exactly once, on the main queue, never inside the
// caller's stack, also when the manager is dropped before it ends.
class DynamoDBManager {
  public:
    using Completion = std::function<void(DynamoDBResponseType)>;

    const std::string k_primaryKey = "musn";
    const std::string k_valueAttribute = ":val";
    const std::string k_rTurnOnCount = "rTurnOnCount";
    const std::string k_rTurnOnCountVal = ":rTurnOnCountVal";
    // The client for the configuration given; absent without a configuration.
    std::shared_ptr<detail::DynamoDBClient> dynamoDB;
    const std::string musn;

    // The client signs with `configuration`'s region and credentials and
    // talks to the history endpoint setting (the region's own by default).
    DynamoDBManager(std::string musn,
                    std::shared_ptr<const platform::AwsServiceConfiguration> configuration);

    // The `with` most recent items of `musn` whose turn-on count compares to
    // `rTurnOnCount` as asked, highest count first, in the table's order: one
    // query, its first page only. Items without SystemData are then dropped,
    // so the success may hold fewer items than asked for (or none) although
    // older items exist. A limit below 1 is an error; so is a query without a
    // client.
    void getItemsFor(std::int64_t rTurnOnCount, ComparingType compareOperation, std::int64_t with,
                     Completion completion) const;

    // The key-condition expression for `compareOperation`.
    std::string keyConditionExpression(ComparingType compareOperation) const;
};

}  // namespace quellarion
