/*
 * Asks WinVerifyTrust whether a file's Authenticode signature matches its bytes. Answers about the
 * certificate's standing count as a match. Any other answer becomes a message carrying the status
 * in hexadecimal.
 */
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <string>

#include "system_signature_check.h"
#include "utf8_win32.h"

namespace {

// Answers that speak of the certificate's standing, not of the signature's
// match with the file: the user's Windows judges those when the set runs.
bool SpeaksOfTrustOnly(LONG status) {
  // WinVerifyTrust returns a LONG holding an HRESULT, so the cast lets it be compared with the
  // HRESULT constants.
  switch (static_cast<HRESULT>(status)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_WRONG_USAGE:
    case TRUST_E_CERT_SIGNATURE:
    case CRYPT_E_REVOCATION_OFFLINE:
    case CRYPT_E_NO_REVOCATION_CHECK:
      return true;
    default:
      return false;
  }
}

}  // namespace

SystemVerdict SystemSignatureCheck(const std::string& file, std::string& why) {
  const std::wstring path = Wide(file);
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is not checked, and URLs come from the cache only, so the answer never waits on the
  // network.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves provider state open in data; this close call releases it and runs
  // whatever the first call answered.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (status == ERROR_SUCCESS || SpeaksOfTrustOnly(status)) return SystemVerdict::kMatches;
  char code[32];
  // The status prints as eight hex digits, e.g. 0x800B0100 for TRUST_E_NOSIGNATURE, which is not
  // in the trust-only list and so is refused.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  why = std::string("WinVerifyTrust refuses its signature (") + code +
        (static_cast<HRESULT>(status) == TRUST_E_BAD_DIGEST ? ": the digest is not the file's)" : ")");
  return SystemVerdict::kRefused;
}
