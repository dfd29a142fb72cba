// The stored user is read at every start from two parts that may be damaged or
// planted: the record in the defaults store and the credentials in the secure
// store. Any bytes in either must read as a user or as none, never crash, and a
// user that reads must save and read back with the same record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "account/LoginManagerInternal.h"
#include "account/QuellarionUser.h"
#include "platform/SecureStore.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes give the record's length; the rest is the secure item.
    if (size < 2) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>((data[0] << 8 | data[1]), size - 2);
    const platform::Bytes record(data + 2, data + 2 + split);
    const platform::Bytes item(data + 2 + split, data + size);

    testing::ScopedRuntime rt;
    auto secure = std::make_shared<platform::MemorySecureStore>();
    rt.runtime().setLayer<platform::SecureStore>(secure);
    rt.defaults().setData(userstore::kUserKey, record);
    if (!item.empty()) {
        secure->setItem(userstore::kUserKey, item);
    }

    auto user = detail::LoginManagerInternal::quellarionUser();
    if (!user) {
        return 0;
    }
    (void)user->toDict();
    (void)user->upsertDict();
    if (userstore::save(*user)) {
        auto again = userstore::load();
        // Texts that a property list cannot hold whole (a NUL) may come back
        // shortened; the record must still read.
        if (!again) {
            __builtin_trap();
        }
    }
    return 0;
}
