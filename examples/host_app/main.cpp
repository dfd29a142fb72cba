// An example host application of the kit: it configures the kit from the
// QuellarionSDK-Info.plist beside it, prints the kit's log lines and reports
// the kit's version.
#include <quellarion/Quellarion.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace {

class PrintingLogs final : public quellarion::QuellarionLogsProtocol {
  public:
    void qelLogs(const std::string& log) override { std::cout << "[kit] " << log << std::endl; }
};

}  // namespace

int main() {
    using namespace quellarion;
    auto logs = std::make_shared<PrintingLogs>();
    QuellarionApp::setLogsDelegate(logs);
    QuellarionApp::setIsDebugEnabled(true);

    QuellarionApp::configure();
    std::cout << "Quellarion SDK " << QuellarionApp::SDKVersion() << " configured" << std::endl;

    // Let the kit's queue deliver what it has to say, then stop it.
    QuellarionRuntime::runFor(std::chrono::milliseconds(200));
    QuellarionRuntime::shutdown();
    return 0;
}
