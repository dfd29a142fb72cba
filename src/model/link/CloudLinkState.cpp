/*
 * Creates the default cloud link state, looks up the current one, and asserts the main queue on
 * both access paths to the weekly model.
 */
#include "model/link/CloudLinkState.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<CloudLinkState> CloudLinkState::makeDefault(platform::Runtime&) {
    return std::make_shared<CloudLinkState>();
}

std::shared_ptr<CloudLinkState> CloudLinkState::current() {
    return platform::Runtime::current().layer<CloudLinkState>();
}

std::shared_ptr<WeeklyModel> CloudLinkState::tempWeeklyModel() const {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // Hands out the shared object itself, so a change belongs in a copy that is then set.
    return m_tempWeeklyModel;
}

void CloudLinkState::setTempWeeklyModel(std::shared_ptr<WeeklyModel> model) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    m_tempWeeklyModel = std::move(model);
}

}  // namespace quellarion
