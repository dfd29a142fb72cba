#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"
#include "model/state/Time.h"

namespace quellarion {

// The power supply's diagnostics ("debug"); the cloud link reads the Wi-Fi
// signal and the system time from it.
class AWSDebugObject : public AWSObjectBase {
  public:
    static std::shared_ptr<AWSDebugObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<AWSDebugObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> systemTime;
    std::optional<NumberValue> dynamicFlg;
    std::optional<NumberValue> weeklyNextOp;
    std::optional<NumberValue> automationMode;
    std::optional<NumberValue> WIFI_RSSI;
    std::optional<NumberValue> dataUploadNumber;
    std::shared_ptr<Time> updateTime;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    AWSDebugObject() = default;
    static const FieldList<AWSDebugObject>& fields();
};

}  // namespace quellarion
