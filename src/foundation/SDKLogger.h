#pragma once

#include <cxxabi.h>

#include <concepts>
#include <cstdlib>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "foundation/JSONAble.h"
#include "quellarion/Value.h"

namespace quellarion {

// The single log path of the kit. Lines are written only while the debug
// switch is on: to the system log as "PublicLogs: <text>" and to the host's
// logs delegate as "PublicLogs:: <text>". The kit logs through KIT_LOG (below),
// so that no line is built while the switch is off.
//
// Never log a credential: records that carry one (carriesCredentials()) are
// written as their type name only, and commands log their display name only.
class SDKLogger {
  public:
    static bool isDebugEnabled();

    template <class T>
    static void printLog(const T& value) {
        if (!isDebugEnabled()) {
            return;
        }
        write(render(value));
    }
    static void printLog(const char* text) {
        if (!isDebugEnabled()) {
            return;
        }
        write(text ? std::string(text) : std::string());
    }

    // The short name of an object's run-time type ("LedModel").
    template <class T>
    static std::string typeName(const T& value) {
        return shortTypeName(typeid(value).name());
    }

  private:
    template <class T>
    static std::string render(const T& value) {
        if constexpr (std::is_base_of_v<JSONAble, T>) {
            const JSONAble& object = value;
            return typeName(value) + ": " + Value(object.toDict()).description();
        } else if constexpr (std::is_base_of_v<QelSerializeable, T>) {
            const QelSerializeable& object = value;
            if (object.carriesCredentials()) {
                return typeName(value) + ": <redacted>";
            }
            return typeName(value) + ": " + Value(object.toDict()).description();
        } else if constexpr (std::is_same_v<T, Value>) {
            return value.description();
        } else if constexpr (std::is_same_v<T, ValueMap> || std::is_same_v<T, ValueList>) {
            return Value(value).description();
        } else if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else if constexpr (std::is_arithmetic_v<T>) {
            std::ostringstream out;
            if constexpr (sizeof(T) == 1) {
                out << static_cast<int>(value);
            } else {
                out << value;
            }
            return out.str();
        } else {
            std::ostringstream out;
            out << value;
            return out.str();
        }
    }
    static std::string shortTypeName(const char* mangled);
    static void write(const std::string& text);
};

}  // namespace quellarion

// Logs one line through SDKLogger::printLog. The argument is evaluated only
// while the debug switch is on: with logging off a call costs the switch's
// check and builds no text.
#define KIT_LOG(...)                                        \
    do {                                                    \
        if (::quellarion::SDKLogger::isDebugEnabled()) {    \
            ::quellarion::SDKLogger::printLog(__VA_ARGS__); \
        }                                                   \
    } while (false)
