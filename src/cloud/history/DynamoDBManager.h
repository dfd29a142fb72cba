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
    // Which items the caller keeps (besides having SystemData).
    using ItemFilter = std::function<bool(const DynamoDBCycleInfoObject&)>;

    // How many pages one call reads at most while it has kept fewer items than
    // its limit.
    static constexpr int kMaxPages = 10;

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

    // Items of `musn` whose turn-on count compares to `rTurnOnCount` as asked,
    // highest count first, in the table's order. Items without SystemData (and
    // those `keep` refuses) are dropped; while fewer than `with` items are
    // kept and the table has older ones, the next page is read (at most
    // kMaxPages pages). So the success holds `with` items, or fewer only when
    // the table has no further item (or kMaxPages pages held too few to keep).
    // `wanted` (when above 0) keeps that many items instead, still reading
    // pages of `with` items. A limit below 1 is an error; so is a query
    // without a client.
    void getItemsFor(std::int64_t rTurnOnCount, ComparingType compareOperation, std::int64_t with,
                     Completion completion, ItemFilter keep = {}, std::int64_t wanted = 0) const;

    // The key-condition expression for `compareOperation`.
    std::string keyConditionExpression(ComparingType compareOperation) const;
};

}  // namespace quellarion
