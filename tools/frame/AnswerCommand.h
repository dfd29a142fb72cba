#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quellarion::tools {

// `quellarion-frame answer HEX [--smart] [--stored-zone=MINUTES]`: decodes one
// complete answer frame of the power supply (a bare frame, with or without
// ":"), runs it through the parser of its profile in a private simulated
// runtime (nothing is written to the kit's own store) and prints, as JSON, the
// frame's fields and the ordered reports with the holder fields they set.
// --smart makes the live state a smart robot's; --stored-zone stores a robot
// time zone before the answer is read. now and zoneMinutes pin the phone's
// clock and zone; without them the simulated calendar's fixed day is used.
int runAnswerCommand(const std::vector<std::string>& rest, std::optional<std::int64_t> now,
                     std::optional<std::int64_t> zoneMinutes, std::ostream& out, std::ostream& err);

// The usage lines of the command.
std::string answerCommandUsage();

}  // namespace quellarion::tools
