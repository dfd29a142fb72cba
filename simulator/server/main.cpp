// quellarion-server-sim: the maker-server simulator as a program, for manual
// runs and the example app. It serves HTTPS on 127.0.0.1 with a certificate
// authority made at start (its file is printed), or HTTP with --http (for
// probing by hand: the kit builds https:// URLs only), and
// answers from a table with the demo account and its robot (DemoData.h:
// demo@example.com / demo-password). It runs until
// SIGINT or SIGTERM.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "server/DemoData.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"

namespace {
// volatile sig_atomic_t is a type that a signal handler may write portably. The handler does
// nothing else, and main() polls the flag and does the actual shutdown.
volatile sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

// A port number from its decimal text: digits only, 1 to 65535.
std::optional<int> portNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no spaces and takes no plus sign. "80x" stops before the end and is refused
    // by the ptr test, "99999999999" overflows int and sets ec, and "-5" parses but fails the
    // range test.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

void usage(std::FILE* to) {
    using quellarion::sim::DemoData;
    std::fprintf(to,
                 "usage: quellarion-server-sim [--http] [--port N] [--cert-dir DIR]\n"
                 "Serves the maker's REST endpoints on 127.0.0.1 from a table with one demo\n"
                 "account and its robot:\n"
                 "  account  %s, password %s\n"
                 "  robot    serial %s, motor unit %s (the name the simulated robot\n"
                 "           advertises)\n"
                 "It prints \"ca-file PATH\" (HTTPS) and \"listening URL\", then runs until\n"
                 "SIGINT or SIGTERM. Point the kit at it with QuellarionSettings: the\n"
                 "configured environment's restHost = 127.0.0.1:PORT and caFile = PATH.\n"
                 "Options:\n"
                 "  --http          plain HTTP instead of HTTPS, for probing by hand (curl):\n"
                 "                  the kit always builds https:// URLs, so it cannot use it\n"
                 "  --port N        listen on 127.0.0.1:N (default: an ephemeral port)\n"
                 "  --cert-dir DIR  write the generated CA and server certificate there\n"
                 "  --help, -h      this text\n",
                 DemoData::kEmail, DemoData::kPassword, DemoData::kSerialNumber,
                 DemoData::kMotorUnit);
}
}  // namespace

int main(int argc, char** argv) {
    using namespace quellarion::sim;
    bool https = true;
    int port = 0;
    std::string certDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--http") {
            https = false;
        } else if (arg == "--port" && i + 1 < argc) {
            const std::string text = argv[++i];
            const auto parsed = portNumber(text);
            if (!parsed) {
                std::fprintf(stderr, "--port: \"%s\" is not a port number (1-65535)\n",
                             text.c_str());
                return 2;
            }
            port = *parsed;
        } else if (arg == "--cert-dir" && i + 1 < argc) {
            certDir = argv[++i];
        } else {
            // Reached by an unknown option, and also by --port or --cert-dir as the last argument,
            // because the i + 1 < argc test then fails. Exit code 2 means a bad command line, 1 a
            // failed start.
            usage(stderr);
            return 2;
        }
    }

    MakerServerSimulator::Options options;
    options.port = port;
    if (https) {
        if (certDir.empty()) {
            // mkdtemp replaces the X's in place, so this has to be a writable array and not a
            // pointer to a literal.
            char pattern[] = "/tmp/quellarion-server-sim-XXXXXX";
            if (!::mkdtemp(pattern)) {
                std::perror("mkdtemp");
                return 1;
            }
            certDir = pattern;
        }
        auto certs = TestCertificates::generate(certDir);
        if (!certs) {
            std::fprintf(stderr, "could not make the certificates in %s\n", certDir.c_str());
            return 1;
        }
        options.certFile = certs->certFile;
        options.keyFile = certs->keyFile;
        std::printf("ca-file %s\n", certs->caFile.c_str());
    }

    MakerServerSimulator server(options);
    // The table is filled before start(), so even the first request finds the demo account.
    DemoData::addTo(server);

    if (!server.start()) {
        // With port 0 the system picks a free port, so the hint about a port in use fits only a
        // port given by the user.
        if (port != 0) {
            std::fprintf(stderr,
                         "could not listen on 127.0.0.1:%d: the port is in use or may not be "
                         "bound by this user\n",
                         port);
        } else {
            std::fprintf(stderr, "could not listen on 127.0.0.1\n");
        }
        return 1;
    }
    // origin() is asked only after start(), since an ephemeral port is not known before the bind.
    std::printf("listening %s\n", server.origin().c_str());
    // stdout is fully buffered when it goes to a pipe or file. Without the flush, a script waiting
    // for the ca-file and listening lines would see nothing while the server runs.
    std::fflush(stdout);

    // The empty initialiser leaves SA_RESTART unset, so a signal handled on this thread cuts the
    // sleep below short. Until the handlers are installed, either signal ends the process in the
    // default way.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // A signal that lands between the test and the sleep is noticed at the next round, about 100
    // ms later at most.
    while (!g_stop) {
        ::usleep(100 * 1000);
    }
    server.stop();
    return 0;
}
