/*
 * Builds a two-level chain in memory with OpenSSL, a self-signed CA and a server certificate
 * signed with the CA's key, and writes both certificates and the server's key as PEM. The order is
 * fixed: both keys, the CA complete with its signature, the server certificate, then the files.
 * The CA's private key is not written and is freed on return, so nothing more can be signed under
 * that CA. Keys and certificates sit in unique_ptrs, so each early return frees what was made so
 * far.
 */
#include "server/TestCertificates.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace quellarion::sim {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key makeKey() {
    return Key(EVP_EC_gen("P-256"));
}

// The context supplies the certificates that some values are computed from: "hash" digests the
// subject's public key, and "keyid:always" copies the issuer's subject key identifier. Both must
// therefore be in place before the call that needs them.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) {
        return false;
    }
    // X509_add_ext stores a copy, so ext is freed here whether or not it was added. The -1 appends
    // it at the end.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    Cert cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        return nullptr;
    }
    serial[0] &= 0x7f;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quellarion tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Without an issuer the certificate names itself, which makes it a root. The subject must be
    // filled in before this point, and signing is left to the caller because extensions have to be
    // added first.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    return cert;
}

bool writeCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    const bool ok = PEM_write_X509(f, cert) == 1;
    // fclose comes first so that the file is closed even after a failed write. It also flushes the
    // buffer, so a full disk may show up only in its result.
    return std::fclose(f) == 0 && ok;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    // Passing the mode at creation leaves no moment at which a newly made key file is readable by
    // other users.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    FILE* f = ::fdopen(fd, "w");
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both, so only the
    // failure path closes fd itself.
    if (!f) {
        ::close(fd);
        return false;
    }
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::optional<TestCertificates> TestCertificates::generate(const std::string& dir,
                                                           const std::string& prefix) {
    return generate(dir, prefix, Names{});
}

std::optional<TestCertificates> TestCertificates::generate(const std::string& dir,
                                                           const std::string& prefix,
                                                           const Names& names) {
    Key caKey = makeKey();
    Key serverKey = makeKey();
    if (!caKey || !serverKey) {
        return std::nullopt;
    }
    Cert ca = makeCert(caKey.get(), "Quellarion Test CA", nullptr);
    // The signature covers the extensions, so X509_sign comes last in the chain. It returns the
    // signature's length, and 0 means failure.
    if (!ca || !addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
        return std::nullopt;
    }

    // Appended piece by piece: GCC 12 at -O3 reports a false overlap inside
    // `"literal" + std::string`.
    std::string san;
    const auto addName = [&san](const char* kind, const std::string& name) {
        if (!san.empty()) {
            san += ',';
        }
        san += kind;
        san += name;
    };
    for (const auto& ip : names.ipAddresses) {
        addName("IP:", ip);
    }
    for (const auto& dns : names.dnsNames) {
        addName("DNS:", dns);
    }
    const std::string commonName = !names.ipAddresses.empty() ? names.ipAddresses.front()
                                   : !names.dnsNames.empty()  ? names.dnsNames.front()
                                                              : "server";
    Cert server = makeCert(serverKey.get(), commonName, ca.get());
    if (!server ||
        !addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
        !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        (!san.empty() && !addExtension(server.get(), ca.get(), NID_subject_alt_name, san)) ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
        return std::nullopt;
    }

    TestCertificates out;
    out.caFile = dir + "/" + prefix + "ca.pem";
    out.certFile = dir + "/" + prefix + "server.pem";
    out.keyFile = dir + "/" + prefix + "server-key.pem";
    if (!writeCert(out.caFile, ca.get()) || !writeCert(out.certFile, server.get()) ||
        !writeKey(out.keyFile, serverKey.get())) {
        return std::nullopt;
    }
    return out;
}

}  // namespace quellarion::sim
