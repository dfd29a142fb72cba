/*
 * Turns the network profile's answers into reports for the delegate. Two tables drive it: one maps
 * command texts to handlers, the other maps non-zero status bytes to provisioning failures. They
 * are run by separate base class methods, so one answer can produce both a failure report and a
 * command report.
 */
#include "protocol/answers/SendWiFiParametersResponse.h"

#include <vector>

#include "foundation/HexConversions.h"
#include "protocol/answers/WifiNetworkObject.h"

namespace quellarion {

namespace {

constexpr ProfileNames kProfile = ProfileNames::SendWifParameters;

}  // namespace

// Keys must be lowercase, since commands are matched exactly as received. The handlers capture
// this, which holds because the parser owns the table and cannot be copied.
void SendWiFiParametersResponse::buildIstructionDictionary() {
    std::map<std::string, ParsingMethodTypes> table;
    table.emplace("cd", ParsingMethodTypes::withArgs([this](const std::string&) {
                      acknowledge(ApplicationCommand::wifiParams({}), "cd");
                  }));
    table.emplace("c2", ParsingMethodTypes::withArgs([this](const std::string&) {
                      acknowledge(ApplicationCommand(CommandCase::timeZone), "c2");
                  }));
    table.emplace("de",
                  ParsingMethodTypes::withArgs([this](const std::string& d) { wifiStatus(d); }));
    table.emplace("df",
                  ParsingMethodTypes::withArgs([this](const std::string& d) { cloudStatus(d); }));
    table.emplace("c3",
                  ParsingMethodTypes::withArgs([this](const std::string& d) { wifiSSID(d); }));
    table.emplace("c4", ParsingMethodTypes::withoutArgs([this] {
                      acknowledge(ApplicationCommand(CommandCase::getWifiList), "c4");
                  }));
    table.emplace("c6",
                  ParsingMethodTypes::withArgs([this](const std::string& d) { wifiList(d); }));
    // These commands count as handled, so runInstruction returns true, but nothing is reported.
    for (const char* silent : {"c1", "ce", "dd"}) {
        table.emplace(silent, ParsingMethodTypes::withArgs([](const std::string&) {}));
    }
    setInstructions(std::move(table));
}

void SendWiFiParametersResponse::setErrorHandlers() {
    // Statuses 1 and 3 share one failure. A status without a row, such as 5, reports nothing here
    // but still becomes errorACK.
    const std::vector<std::pair<std::uint8_t, WifiParamsError>> rows{
        {1, WifiParamsError::cantConnectToWifi}, {2, WifiParamsError::noWifiSignal},
        {3, WifiParamsError::cantConnectToWifi}, {4, WifiParamsError::cantConnectToAWS},
        {7, WifiParamsError::PWSiPAddress},
    };
    std::map<std::uint8_t, ErrorHandler> table;
    for (const auto& [status, error] : rows) {
        // The failure is copied into the handler because rows is gone once this method returns.
        table.emplace(
            status, [this, error = error] { report(Response::error(Errors::wifiParams(error))); });
    }
    // The qualified name is needed: the override without parameters hides the base setter that
    // takes a table.
    ResponseProfile::setErrorHandlers(std::move(table));
}

// Makes a command success whose value is the text, not a text success.
void SendWiFiParametersResponse::acknowledge(ApplicationCommand command, std::string text) {
    report(Response::success(kProfile, std::move(command), std::move(text)));
}

void SendWiFiParametersResponse::wifiStatus(const std::string&) {
    acknowledge(ApplicationCommand(CommandCase::wifiConnenctionStatus), "de");
}

void SendWiFiParametersResponse::cloudStatus(const std::string&) {
    acknowledge(ApplicationCommand(CommandCase::AWSconnectionStatus), "df");
}

void SendWiFiParametersResponse::wifiSSID(const std::string& data) {
    report(Response::success(kProfile, ApplicationCommand(CommandCase::wifiSSID), hex2Ascii(data)));
}

// Walks records of a length byte, the name and three more bytes, all as hexadecimal text. With
// length "04" the name takes 8 characters and the record 2 + 8 + 6 = 16, so the next one starts at
// p + 16.
void SendWiFiParametersResponse::wifiList(const std::string& data) {
    std::vector<WifiNetworkObject> list;
    std::size_t p = 0;
    while (p + 2 <= data.size()) {
        const auto length = hexa2Bytes(std::string_view(data).substr(p, 2));
        if (!length || length->size() != 1) {
            // Without a readable length the next record cannot be located; those already read are
            // still reported.
            break;
        }
        const std::size_t nameCharacters = std::size_t{(*length)[0]} * 2;
        const std::size_t recordEnd = p + 2 + nameCharacters + 6;
        if (recordEnd > data.size()) {
            break;  // a partial last record is dropped
        }
        list.emplace_back(std::string_view(data).substr(p + 2, nameCharacters + 6), nameCharacters);
        p = recordEnd;
    }
    // Empty data also reports, with an empty list.
    report(
        Response::success(kProfile, ApplicationCommand(CommandCase::getWifiList), std::move(list)));
}

}  // namespace quellarion
