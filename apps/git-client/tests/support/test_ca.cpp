/*
 * Builds a short-lived certificate chain by running the openssl command line: a self-signed
 * authority first, then a server key and request, then the server certificate signed by that
 * authority. The steps pass their results on as files in one directory, so their order matters.
 */
#include "support/test_ca.hpp"

#include <stdexcept>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace test_support {
namespace {

// Runs in dir, so the relative file names in the arguments resolve there. The empty configuration
// keeps the machine's own openssl settings out of the result.
void openssl(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.cwd = dir.string();
    options.env["OPENSSL_CONF"] = "/dev/null";
    const auto r = run_process(argv, options);
    if (r.exit_code != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + r.err);
}

}  // namespace

TestCa make_test_ca(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    // Shared by both requests: each makes a new P-256 key, and -nodes leaves it unencrypted so
    // nothing asks for a passphrase.
    const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca{"req", "-x509"};
    ca.insert(ca.end(), ec.begin(), ec.end());
    ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Git Client Test CA",
                         "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(dir, ca);
    std::vector<std::string> csr{"req"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
    openssl(dir, csr);
    // The extensions are supplied at signing time. Clients that connect by address match it
    // against the IP entry, not a DNS name.
    write_file(dir / "server.ext",
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                  "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    return TestCa{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

}  // namespace test_support
