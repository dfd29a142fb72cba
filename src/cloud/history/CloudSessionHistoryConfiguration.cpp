/*
 * Gives the history client a signing configuration built from the AWS service manager's current
 * configuration, and keeps it beside the source it came from. Calls return the same object while
 * that source stays in place; without a source, both cached pointers are dropped and the result is
 * null.
 */
#include "cloud/history/CloudSessionHistoryConfiguration.h"

#include "cloud/AwsServiceConfiguration.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/QuellarionAWSManager.h"
#include "cloud/history/IotCredentialsProvider.h"

namespace quellarion::detail {

CloudHistoryConfiguration::Configuration CloudSessionHistoryConfiguration::globalConfiguration()
    const {
    const auto manager = QuellarionAWSManager::shared();
    const auto source = manager->awsServiceManager->globalConfiguration;
    if (!source) {
        m_source.reset();
        m_configuration.reset();
        return nullptr;
    }
    // Compared by pointer, not by contents. Since m_source still owns the previous object, a new
    // one cannot reuse its address and pass as unchanged.
    if (source != m_source) {
        auto record = std::make_shared<AWSDynamicCredentialsModel>();
        record->accessKeyID = source->credentials.accessKeyId;
        record->secretAccessKey = source->credentials.secretAccessKey;
        record->token = source->credentials.sessionToken;
        record->tokenExpiration = source->tokenExpiration;
        auto provider =
            std::make_shared<IotCredentialsProvider>(manager->selectedRobotMU(), std::move(record));
        m_configuration = std::make_shared<platform::AwsSigningConfiguration>(
            platform::AwsSigningConfiguration{source->region, std::move(provider)});
        m_source = source;
    }
    return m_configuration;
}

}  // namespace quellarion::detail
