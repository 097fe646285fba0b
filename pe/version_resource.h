#pragma once
// An RT_VERSION resource (VS_VERSIONINFO) from the handful of fields a
// release engineer sets: what Explorer's properties page and
// GetFileVersionInfo show.

#include <array>
#include <cstdint>
#include <string>

#include "resource_tree.h"

namespace pe {

// Four 16-bit parts, "1.2.3.4" -> {1, 2, 3, 4}.
using VersionNumber = std::array<uint16_t, 4>;

// "1", "1.2", "1.2.3" or "1.2.3.4" (missing parts are 0), each part a decimal
// number up to 65535; anything else throws std::invalid_argument naming the
// text.
VersionNumber ParseVersionNumber(const std::string& text);

// The fields. Texts are UTF-8; an empty text leaves its string out (the two
// version strings default to the numbers written out).
struct VersionInfo {
  VersionNumber fileVersion{};
  VersionNumber productVersion{};
  std::string fileVersionText;     // "FileVersion"; empty: fileVersion as "a.b.c.d"
  std::string productVersionText;  // "ProductVersion"; empty: productVersion as "a.b.c.d"
  std::string companyName;         // "CompanyName"
  std::string productName;         // "ProductName"
  std::string fileDescription;     // "FileDescription"
  std::string legalCopyright;      // "LegalCopyright"
  uint16_t language = kLanguageGerman;  // of the resource and its string table
};

// The resource: type 16, id 1, the language above; its string table is keyed
// by that language and the Unicode code page (1200), and VarFileInfo names the
// same pair. The fixed part says VOS_NT_WINDOWS32, VFT_APP, no flags, no date.
// Invalid UTF-8 in a text throws std::invalid_argument.
ResourceEntry BuildVersionResource(const VersionInfo& info);

}  // namespace pe
