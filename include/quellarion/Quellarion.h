#pragma once

/// The public interface of the kit: a host includes this header (or the single
/// headers below) and links Quellarion::SDK. Nothing else of the kit is visible
/// to it: the library exports only what these headers mark QUELLARION_EXPORT.
///
/// How a public class that the host creates and holds is built (the scanner and
/// the robot controller follow it):
///
///     class QUELLARION_EXPORT QuellarionThing {
///       public:
///         QuellarionThing();                 // makes the core, on the main queue
///         ~QuellarionThing();                // hands the core back to the main queue
///         QuellarionThing(const QuellarionThing&) = delete;
///         QuellarionThing& operator=(const QuellarionThing&) = delete;
///
///         void setDelegate(const std::shared_ptr<QuellarionThingDelegate>& d);  // held weakly
///         void doSomething(Completion completion);
///
///       private:
///         class Core;                        // declared only: its definition is in src/
///         std::shared_ptr<Core> m_core;
///     };
///
/// - The public object is small: a pointer to a private core and the public
///   methods. It holds no state of its own, so it has no lock and no member
///   that the main queue and the host's thread could both touch.
/// - The core lives on the main queue: every public method posts its work to
///   the queue, capturing the core by std::weak_ptr, and returns. The core's
///   state is read and written there only. Methods that answer at once run
///   their read on the queue (MainQueue::sync) and return the result.
/// - Completions and delegate calls are made by the core, on the main queue,
///   exactly once, never inside the host's call. Delegates are held as
///   std::weak_ptr and locked at each call.
/// - The destructor posts the release of the core to the main queue, so the
///   core ends there, after the work already queued for it; timers and
///   platform callbacks that captured it weakly then find it gone and do
///   nothing. A completion still owed when the object goes away is completed
///   with a failure by the core's own destructor, not dropped.
/// - Every host completion is taken in through one function of the kit, which
///   keeps it owed until it runs: QuellarionRuntime::shutdown() pays each one
///   still owed with the shut-down failure before it returns, and after it a
///   method with a completion completes it at once (see QuellarionApp.h).
/// - The core's class name stays out of the public headers' definitions and its
///   symbols are hidden, so the core may change without breaking a host.
#include "quellarion/AppCommand.h"
#include "quellarion/BLEScanDataDelegate.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionBLEScanner.h"
#include "quellarion/QuellarionExport.h"
#include "quellarion/QuellarionLoginManager.h"
#include "quellarion/QuellarionRobotController.h"
#include "quellarion/QuellarionRobotControllerProtocol.h"
#include "quellarion/QuellarionRuntime.h"
#include "quellarion/QuellarionSettings.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusCode.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"
#include "quellarion/Version.h"
