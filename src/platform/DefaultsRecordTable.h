#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellarion::platform {

// An ordered table of entries kept by the defaults store beside its keyed
// values, for what is appended often and read once per run: each entry is a
// row of its own, so appending one writes its own bytes and not the table's.
// Rows are ordered by their id, which the writer chooses (always above every
// stored one), and leave the table from the front.
//
// Threading: callable from any thread; one writer at a time (the calls are
// serialised inside).
class DefaultsRecordTable {
  public:
    struct Row {
        std::int64_t id = 0;
        std::string text;
    };
    // What one commit changes, all of it or nothing: first the stored rows
    // with an id up to removedThrough leave, then the appended rows (ascending
    // ids, above every stored one) are added.
    struct Change {
        std::vector<Row> appended;
        std::optional<std::int64_t> removedThrough;

        bool empty() const { return appended.empty() && !removedThrough; }
    };

    virtual ~DefaultsRecordTable() = default;

    // Every row, by id; an empty list before the first commit; absent when the
    // table cannot be read.
    virtual std::optional<std::vector<Row>> rows() = 0;
    // Applies the change in one transaction; false (and nothing of it
    // applied) when it did not reach the store.
    virtual bool commit(const Change& change) = 0;
};

}  // namespace quellarion::platform
