/*
 * Builds internal commands whose payload type fits their case, and turns that payload into the
 * argument list for the transport. A command is made either by the public constructor, which picks
 * a neutral payload, or by a named maker, which stores the given one. getExtraArgs later takes the
 * payload out with std::get by case, and a type that does not match would throw
 * std::bad_variant_access. A new case with a payload therefore needs matching entries in
 * neutralPayload, in a maker and in getExtraArgs.
 */
#include "protocol/commands/ApplicationCommand.h"

#include <utility>

#include "foundation/TextCleaning.h"

namespace quellarion {

namespace {

ApplicationCommand::Payload neutralPayload(CommandCase c) {
    switch (c) {
        case CommandCase::joystick:
            return ApplicationCommand::Joystick{};
        case CommandCase::led:
            return LedModel{};
        case CommandCase::setInWatParams:
            return InWatModel::make();
        case CommandCase::cycleTime:
            return 0.0F;
        case CommandCase::navigateMethodCleanMode:
            return std::string();
        case CommandCase::weeklyTimerSettings:
        case CommandCase::weeklySingleDay:
        case CommandCase::isRepeatMode:
            // The three weekly cases share one payload type, and each command gets its own new
            // model.
            return std::make_shared<WeeklyModel>();
        case CommandCase::delaySettings:
            return DelayModel{};
        case CommandCase::featureEnableDisable:
            return QuickModeFeatureModel{};
        case CommandCase::getSystemData:
            return DataBankType::BankA;
        case CommandCase::wifiParams:
            return CommandArguments{};
        default:
            // Also the answer for timeZone and productionReset, whose argument lists do not come
            // from a payload.
            return std::monostate{};
    }
}

}  // namespace

// ApplicationCommand(Case::joystick) thus holds a step of stop and zero, and getExtraArgs works on
// it at once.
ApplicationCommand::ApplicationCommand(Case c) : m_case(c), m_payload(neutralPayload(c)) {}

// The braces call the private constructor, which does not check that the payload fits the case.
// Each maker has to pair them correctly.
ApplicationCommand ApplicationCommand::joystick(JoystickDirection direction, SpeedLevel speed) {
    return {Case::joystick, Joystick{direction, speed}};
}

ApplicationCommand ApplicationCommand::led(LedModel ledModel) {
    return {Case::led, std::move(ledModel)};
}

ApplicationCommand ApplicationCommand::setInWatParams(std::shared_ptr<InWatModel> model) {
    // Null is replaced, so the stored pointer can be used without a test.
    if (!model) {
        model = InWatModel::make();
    }
    return {Case::setInWatParams, std::move(model)};
}

ApplicationCommand ApplicationCommand::cycleTime(float newTime) {
    return {Case::cycleTime, newTime};
}

ApplicationCommand ApplicationCommand::navigateMethodCleanMode(std::string modeName) {
    return {Case::navigateMethodCleanMode, std::move(modeName)};
}

namespace {

// Replaces null with a new empty model. A given model is shared, not copied, so later changes by
// its other owners show up in the command.
std::shared_ptr<WeeklyModel> orEmpty(std::shared_ptr<WeeklyModel> model) {
    return model ? std::move(model) : std::make_shared<WeeklyModel>();
}

}  // namespace

ApplicationCommand ApplicationCommand::weeklyTimerSettings(
    std::shared_ptr<WeeklyModel> weeklyModel) {
    return {Case::weeklyTimerSettings, orEmpty(std::move(weeklyModel))};
}

ApplicationCommand ApplicationCommand::weeklySingleDay(std::shared_ptr<WeeklyModel> weeklyModel) {
    return {Case::weeklySingleDay, orEmpty(std::move(weeklyModel))};
}

ApplicationCommand ApplicationCommand::isRepeatMode(std::shared_ptr<WeeklyModel> weeklyModel) {
    return {Case::isRepeatMode, orEmpty(std::move(weeklyModel))};
}

ApplicationCommand ApplicationCommand::delaySettings(DelayModel delay) {
    return {Case::delaySettings, std::move(delay)};
}

ApplicationCommand ApplicationCommand::featureEnableDisable(QuickModeFeatureModel model) {
    return {Case::featureEnableDisable, std::move(model)};
}

ApplicationCommand ApplicationCommand::getSystemData(DataBankType type) {
    return {Case::getSystemData, type};
}

ApplicationCommand ApplicationCommand::wifiParams(CommandArguments wifiParams) {
    return {Case::wifiParams, std::move(wifiParams)};
}

std::string ApplicationCommand::getCommandName() const {
    std::string name(commandTableEntry(m_case).displayName);
    // get_if gives null for another payload type instead of throwing, so the other cases keep the
    // plain table name.
    if (const auto* modeName = std::get_if<std::string>(&m_payload);
        modeName && m_case == Case::navigateMethodCleanMode) {
        name += clean(*modeName);
    }
    return name;
}

std::string ApplicationCommand::getProfileName() const {
    return std::string(ProfileAPI::rawValue(profile()));
}

// An absent list and an empty one are different results, and callers have to keep them apart.
// Models held by pointer go into the list as the same shared object.
std::optional<CommandArguments> ApplicationCommand::getExtraArgs() const {
    switch (m_case) {
        case Case::joystick: {
            const auto& step = std::get<Joystick>(m_payload);
            // The list carries no names, so the order, direction and then speed, is part of its
            // meaning.
            return CommandArguments{step.direction, step.speed};
        }
        case Case::led:
            return CommandArguments{std::get<LedModel>(m_payload)};
        case Case::setInWatParams:
            return CommandArguments{std::get<std::shared_ptr<InWatModel>>(m_payload)};
        case Case::cycleTime:
            return CommandArguments{std::get<float>(m_payload)};
        case Case::navigateMethodCleanMode:
            // The payload holds only the mode's text; the model is looked up from it anew on each
            // call.
            return CommandArguments{
                CleaningModeInfoModel(CleaningModeModel::byText(std::get<std::string>(m_payload)))};
        case Case::weeklyTimerSettings:
        case Case::weeklySingleDay:
        case Case::isRepeatMode:
            return CommandArguments{std::get<std::shared_ptr<WeeklyModel>>(m_payload)};
        case Case::delaySettings:
            return CommandArguments{std::get<DelayModel>(m_payload)};
        case Case::featureEnableDisable:
            return CommandArguments{std::get<QuickModeFeatureModel>(m_payload)};
        case Case::getSystemData:
            return CommandArguments{rawValue(std::get<DataBankType>(m_payload))};
        case Case::wifiParams:
            // The payload already is a list, so a copy is returned instead of a list within a
            // list.
            return std::get<CommandArguments>(m_payload);
        case Case::timeZone:
            return CommandArguments{};
        case Case::productionReset:
            // A fixed argument that no maker can change. The explicit type matters, as a bare 2
            // would be an int.
            return CommandArguments{std::int64_t{2}};
        default:
            return std::nullopt;
    }
}

}  // namespace quellarion
