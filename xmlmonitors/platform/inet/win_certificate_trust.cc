#include "platform/inet/win_certificate_trust.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform::inet {
namespace {

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
struct CertificateFreer {
  void operator()(const CERT_CONTEXT* certificate) const {
    CertFreeCertificateContext(certificate);
  }
};

// A memory store of the certificates of a PEM file; none when the file cannot be read.
std::unique_ptr<void, StoreCloser> LoadPem(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  std::unique_ptr<void, StoreCloser> store(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (store == nullptr) return nullptr;
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (size_t begin = pem.find("-----BEGIN CERTIFICATE-----"); begin != std::string::npos;
       begin = pem.find("-----BEGIN CERTIFICATE-----", begin + 1)) {
    size_t end = pem.find(kEnd, begin);
    if (end == std::string::npos) break;
    DWORD length = static_cast<DWORD>(end + kEnd.size() - begin);
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data() + begin, length, CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(pem.data() + begin, length, CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr)) {
      CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                       CERT_STORE_ADD_ALWAYS, nullptr);
    }
  }
  return store;
}

}  // namespace

bool ChainsToAuthorityOf(PCCERT_CONTEXT certificate, const std::string& authorities_file) {
  std::unique_ptr<void, StoreCloser> authorities = LoadPem(authorities_file);
  if (authorities == nullptr || certificate == nullptr) return false;
  CERT_CHAIN_PARA parameters = {};
  parameters.cbSize = sizeof(parameters);
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, authorities.get(), &parameters, 0,
                               nullptr, &built)) {
    return false;
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(built);
  constexpr DWORD kCheckedElsewhere = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_NOT_TIME_VALID |
                                      CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                      CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (chain->cChain == 0 || (chain->TrustStatus.dwErrorStatus & ~kCheckedElsewhere) != 0) {
    return false;
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  if (simple->cElement == 0) return false;
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  std::unique_ptr<const CERT_CONTEXT, CertificateFreer> found(CertFindCertificateInStore(
      authorities.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
  return found != nullptr;
}

}  // namespace platform::inet
