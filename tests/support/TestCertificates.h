// Certificates for tests, made afresh by each test program: a test authority and certificates it
// signs for this machine's loopback names, and self-signed ones. PEM texts, as files would hold.
#pragma once

#include <string>
#include <vector>

struct TestCertificate {
    std::string certificatePem; // the certificate (followed by nothing else)
    std::string keyPem;         // its private key (PKCS#8, no pass phrase)
};

// The authority of the test programs (made once per process).
const TestCertificate& TestAuthority();
// A certificate signed by the test authority for the names: IP addresses ("127.0.0.1", "::1")
// or host names ("localhost"); the first one is also the common name.
TestCertificate SignedByTestAuthority(const std::vector<std::string>& names);
// A self-signed certificate for the names.
TestCertificate SelfSignedForTest(const std::vector<std::string>& names);
// Writes text to path (replacing it); false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);
