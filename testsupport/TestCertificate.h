// A self-signed certificate for test servers on loopback.
#pragma once

#include <filesystem>
#include <string>

namespace qv::testing {

// Writes a self-signed certificate for the IP address `ip` (common name and
// subject alternative name), valid for an hour, and its private key as PEM files.
void MakeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                     const std::string& ip = "127.0.0.1");

}  // namespace qv::testing
