#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quellarion::sim {

// A throw-away certificate authority and one server certificate signed by it,
// made at run time (EC P-256, valid for a day) and written as PEM files into a
// directory the caller owns. Nothing of it is ever committed.
struct TestCertificates {
    std::string caFile;    // the CA certificate: what a client must trust
    std::string certFile;  // the server certificate
    std::string keyFile;   // the server's private key (mode 0600)

    struct Names {
        std::vector<std::string> ipAddresses{"127.0.0.1"};
        std::vector<std::string> dnsNames{"localhost"};
    };

    // Writes ca.pem, server.pem and server-key.pem (with `prefix` in front of
    // each name) into dir. Absent when anything fails.
    static std::optional<TestCertificates> generate(const std::string& dir,
                                                    const std::string& prefix = "");
    static std::optional<TestCertificates> generate(const std::string& dir,
                                                    const std::string& prefix, const Names& names);
};

}  // namespace quellarion::sim
