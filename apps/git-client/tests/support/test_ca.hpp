#pragma once
// A throwaway certificate authority for TLS tests, made with `openssl`.
#include <filesystem>

namespace test_support {

struct TestCa {
    std::filesystem::path ca_cert;      // the authority's certificate (PEM)
    std::filesystem::path server_cert;  // for 127.0.0.1 and localhost, signed by it
    std::filesystem::path server_key;
};

// Creates the files in `dir`; throws when openssl fails.
TestCa make_test_ca(const std::filesystem::path& dir);

}  // namespace test_support
