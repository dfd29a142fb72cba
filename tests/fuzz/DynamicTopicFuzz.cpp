// Arbitrary bytes as a message of the robot's dynamic topic, and as the
// "content" of a message of each description the parser knows: the envelope
// and the objects are built without a crash, and whatever reaches the
// delegate writes its dictionary.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/AWSParser.h"
#include "cloud/DynamicBaseAWSObject.h"
#include "support/ScopedRuntime.h"

namespace {

struct Sink final : quellarion::ParseObjProtocol {
    void parseObject(const quellarion::CloudStateObject& kind) override {
        if (auto obj = quellarion::baseObject(kind)) {
            (void)quellarion::Value(obj->toDict()).json();
        }
    }
};

quellarion::testing::ScopedRuntime* g_runtime = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = new quellarion::testing::ScopedRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quellarion;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto sink = std::make_shared<Sink>();
    AWSParser parser;
    parser.deleagate = sink;
    int calls = 0;
    parser.parse(text, TopicType::dynamicTopic, [&](bool) { ++calls; });
    (void)DynamicBaseAWSObject::fromStringJson(text);
    // The same bytes as the content of each known description.
    for (const char* description : {"allCoordinates", "systemData", "temperature", "joystick"}) {
        const std::string message = std::string(R"({"type":"iotResponse","description":")") +
                                    description + R"(","content":)" + std::string(text) + "}";
        parser.parse(message, TopicType::dynamicTopic, [&](bool) { ++calls; });
    }
    if (calls != 5) {
        __builtin_trap();  // every parse completes exactly once
    }
    return 0;
}
