/*
 * Gives each event action the lower-case word that a record stores; a value outside the four
 * enumerators falls past the switch and yields "".
 */
#include "foundation/AnalyticsEventAction.h"

namespace quellarion {

std::string text(AnalyticsEventAction action) {
    switch (action) {
        case AnalyticsEventAction::click:
            return "click";
        case AnalyticsEventAction::auto_:
            return "auto";
        case AnalyticsEventAction::invoke:
            return "invoke";
        case AnalyticsEventAction::response:
            return "response";
    }
    return "";
}

}  // namespace quellarion
