#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/holders/SystemDataFromPWS.h"
#include "protocol/answers/AnswerRecord.h"
#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the power supply's command profile: switching the robot off and
// on, the system-status record (the robot's live state over Bluetooth) and the
// temperature and in-water reading.
class CommandsToPWSResponse final : public ResponseProfile {
  public:
    // The smart flag starts from the live state of the active transport.
    CommandsToPWSResponse(ConstructionKey key, std::weak_ptr<BLEQueueManagerProtocol> queueManager,
                          std::weak_ptr<BleResponseProtocol> delegate);

    // The status record: robot and PWS state, filter bag, current mode and
    // cycle, smart flag, next cycle, fault block and the cycle time per mode.
    // A record that does not hold bytes 0-17 reports nothing.
    void readSystemState(const std::string& data);
    // The temperature record; one that does not hold bytes 0-4 reports nothing.
    void readInWaterTemperature(const std::string& data);

    // The record's smart flag once read, else the live state's.
    bool isSmart() const;
    // The status record's findings; null until a status record is read.
    const std::shared_ptr<SystemDataFromPWS>& pwsData() const { return m_pwsData; }

  protected:
    void buildIstructionDictionary() override;

  private:
    void shutdownAcknowledgement();
    void startUpAcknowledgement();
    void parseRobotState(std::optional<std::uint8_t> byte);
    void parsePwsState(std::optional<std::uint8_t> byte);
    void parseFilterState(std::optional<std::uint8_t> byte);
    void parseCleaningMode(std::optional<std::uint8_t> byte);
    void parseCycleInfo(const detail::AnswerRecord& record);
    void parseIsSmart(std::optional<std::uint8_t> byte);
    void parseNextCycleInfo(const detail::AnswerRecord& record);
    void parseFaultCode(const detail::AnswerRecord& record);
    void parseCleaningCodesCycleTime(const detail::AnswerRecord& record);

    std::optional<bool> m_isSmart;                 // the record's flag, once read
    std::shared_ptr<SystemDataFromPWS> m_pwsData;  // made for a status record only
};

}  // namespace quellarion
