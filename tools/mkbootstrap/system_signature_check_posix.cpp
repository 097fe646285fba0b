/*
 * Gives kUnavailable for every file, since POSIX systems offer no such check.
 */
#include "system_signature_check.h"

SystemVerdict SystemSignatureCheck(const std::string&, std::string&) { return SystemVerdict::kUnavailable; }
