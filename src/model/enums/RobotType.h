#pragma once

namespace quellarion {

// The kind of device that the scanner's name rules tell apart. It has no text
// form.
enum class RobotType { Corvex, Lumaro, PWS, newIOTPWS, newBLEPWS, nordicUART };

}  // namespace quellarion
