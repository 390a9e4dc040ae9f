#pragma once

// A local HTTPS server for tests, on 127.0.0.1 and a free port, with a self-signed certificate
// made here (subject alternative name IP:127.0.0.1), so that a client trusts it through a CA file
// and nothing else.  It keeps every request it receives.  Header-only: a test target that uses
// it links cpp-httplib (pkg-config) and OpenSSL.
//
// Also: a deployment file for the asset upload naming such a server, with a key and vector made
// at run time; and a listener that accepts connections but never answers.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/defaults/PrivateFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"

namespace testsupport {

// A key pair and a self-signed certificate for 127.0.0.1.
class SelfSignedCertificate {
public:
    SelfSignedCertificate() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        X509_set_version(cert_.get(), 2);
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        serial[0] &= 0x7F;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert_.get()));
        BN_free(bn);
        X509_gmtime_adj(X509_getm_notBefore(cert_.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert_.get()), 3600L * 24 * 365 * 30);
        X509_set_pubkey(cert_.get(), key_.get());
        X509_NAME* name = X509_get_subject_name(cert_.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert_.get(), name);
        addExtension(NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        X509_sign(cert_.get(), key_.get(), EVP_sha256());
    }
    X509* certificate() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }
    // The certificate as PEM, written to `path`.
    void writePem(const std::filesystem::path& path) const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_X509(bio.get(), cert_.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        std::ofstream(path, std::ios::binary).write(data, length);
    }

private:
    void addExtension(int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert_.get(), cert_.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert_.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, &X509_free};
};

// One request as the server saw it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names as sent; look up with header()
    std::string body;
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
        return {};
    }
};

class HttpsTestServer {
public:
    HttpsTestServer() : server_(certificate_.certificate(), certificate_.key()) {
        auto keep = [this](const httplib::Request& request, httplib::Response& response) {
            ReceivedRequest received{request.method, request.path, {}, request.body};
            for (const auto& [key, value] : request.headers) received.headers.emplace(key, value);
            {
                std::lock_guard lock(m_);
                requests_.push_back(std::move(received));
            }
            response.status = 200;
            response.set_content("OK", "text/plain");
        };
        server_.Post(".*", keep);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HttpsTestServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    const SelfSignedCertificate& certificate() const { return certificate_; }
    std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(m_);
        return requests_;
    }

private:
    SelfSignedCertificate certificate_;
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<ReceivedRequest> requests_;
};

// A TCP listener on 127.0.0.1 that accepts connections and never says a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        for (int c : accepted_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Blocks until a client connects.
    void acceptOne() { accepted_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// Random bytes from OpenSSL.
inline std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    RAND_bytes(bytes.data(), static_cast<int>(count));
    return bytes;
}

// Writes the deployment file (<data root>/Library/Deployment.plist, owner-only) with `entries`.
inline bool writeDeployment(const platform::foundation::Dictionary& entries) {
    using platform::defaults::PrivateFile;
    if (!PrivateFile::ensurePrivateFolder(platform::foundation::Folders::library()).ok()) return false;
    auto plist = platform::foundation::writePropertyList(platform::foundation::Value(entries),
                                                         platform::foundation::PropertyListFormat::Xml);
    return plist.ok() &&
           PrivateFile::writeAtomically(platform::foundation::Folders::library() / "Deployment.plist", plist.value())
               .ok();
}

}  // namespace testsupport
