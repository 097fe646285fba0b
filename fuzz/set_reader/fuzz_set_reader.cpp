// Reading a set from arbitrary bytes: ReadSetFile must either give one row
// per table row or refuse with std::runtime_error; what reads goes on
// through the rows' checks by expansion, and the signature's certificates,
// subjects and time stamp are read from whatever certificate table there is.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "tools/mkbootstrap/set_file_check.h"
#include "tools/mkbootstrap/set_reader.h"
#include "tools/mkbootstrap/set_rows.h"
#include "tools/mkbootstrap/signature_certificates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<SetFile> read;
  try {
    read.emplace(ReadSetFile(std::vector<uint8_t>(data, data + size), "input"));
  } catch (const std::runtime_error&) {
    return 0;
  }
  const SetFile& set = *read;
  if (set.rows.size() != SetRows().size()) std::abort();
  std::vector<std::string> warnings;
  if (CheckRowsAlone(set, warnings).size() != set.rows.size()) std::abort();
  const pe::DataDirectory table = set.image.Directory(pe::kDirectorySecurity);
  const std::vector<uint8_t>& bytes = set.image.Bytes();
  if (table.size && table.address <= bytes.size() && table.size <= bytes.size() - table.address) {
    const uint8_t* der = bytes.data() + table.address;
    for (const auto& certificate : CertificatesIn(der, table.size)) SubjectText(certificate);
    int64_t seconds = 0;
    TimeStampTime(der, table.size, seconds);
  }
  return 0;
}
