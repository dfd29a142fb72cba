/*
 * Hands out a copy of the fixed credentials, with an empty error text, from a task on the main
 * queue.
 */
#include "platform/AwsServiceConfiguration.h"

#include "platform/Runtime.h"

namespace quellarion::platform {

void StaticCredentialsProvider::credentials(Callback callback) {
    Runtime::current().mainQueue().post(
        [callback = std::move(callback), credentials = m_credentials]() mutable {
            callback(std::move(credentials), std::string());
        });
}

}  // namespace quellarion::platform
