// Trust in the authorities of a PEM file, for a WinINet client told to trust them: WinINet
// itself only trusts the system's.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace platform::inet {

// Whether the certificate chains, without other faults than an untrusted root and dates (which
// the client checks by its own rules), to an authority of the PEM file.
bool ChainsToAuthorityOf(PCCERT_CONTEXT certificate, const std::string& authorities_file);

}  // namespace platform::inet
