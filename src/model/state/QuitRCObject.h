#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The request to leave manual drive, sent on the dynamic topic; the cloud link
// fills rcMode with "exit".
class QuitRCObject : public AWSObjectBase {
  public:
    static std::shared_ptr<QuitRCObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<QuitRCObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<std::string> rcMode;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    QuitRCObject() = default;
    static const FieldList<QuitRCObject>& fields();
};

}  // namespace quellarion
