#pragma once
// The system's own proof of an Authenticode signature, where the system
// has one: WinVerifyTrust on Windows (system_signature_check_win32.cpp).
// Elsewhere there is none (system_signature_check_posix.cpp), and
// osslsigncode proves signatures instead.

#include <string>

enum class SystemVerdict {
  kUnavailable,  // the system has no such check
  kMatches,      // the digest is the file's; whether its chain is trusted is not judged here
  kRefused,      // the signature does not match the file, or is no signature
};

// Asks the system about the signature of `file`. With kRefused, `why` says
// what the system said.
SystemVerdict SystemSignatureCheck(const std::string& file, std::string& why);
