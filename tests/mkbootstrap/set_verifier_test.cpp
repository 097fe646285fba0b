// The check of a built set against its product folder: a raw row's resource
// is compared with the bytes already checked by expansion when the build
// gives them, and expanded otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressor/hzl_compressor.h"
#include "tools/mkbootstrap/set_builder.h"
#include "tools/mkbootstrap/set_verifier.h"
#include "support/file_bytes.h"
#include "support/synthetic_inputs.h"
#include "support/temp_dir.h"
#include "support/tiny_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Packed(const Bytes& raw) { return CompressToContainer(raw.data(), raw.size(), kFastestLevel); }

// A folder with every row staged but row 1, which comes from a raw file.
struct Fixture {
  Bytes raw = hzltest::MakeExecutableLike(20000, 7);
  Bytes packed = CompressToContainer(raw.data(), raw.size(), kBestLevel);
  hzltest::TempDir dir{"mkb-verifier"};
  Resolution folder;
  std::vector<Bytes> contents;  // each source's bytes, as on disk

  Fixture() {
    for (const SetRow& row : SetRows()) {
      const bool raw1 = row.number == 1;
      const std::string name = raw1 ? "Fennimor.exe" : row.staged;
      // A staged compressed row must be a "!HZL" file.
      contents.push_back(raw1 ? raw : row.Compressed() ? Packed(Bytes(50, 'x')) : Bytes(50, 'x'));
      hzltest::WriteFileBytes(dir.File(name), contents.back());
      folder.sources.push_back({&row, raw1 ? SourceKind::Raw : SourceKind::Staged, dir.File(name), name,
                                contents.back().size()});
    }
  }

  // The executable with `firstRow` as row 1's resource.
  Bytes Executable(const Bytes& firstRow) const {
    const Stub stub{"tiny", pe::PeImage(petest::Layout(petest::StandardImage({}))), {}};
    std::vector<MemoryBytes> views;
    views.reserve(contents.size());
    for (size_t i = 0; i < contents.size(); ++i) views.emplace_back(i == 0 ? firstRow : contents[i]);
    std::vector<StagedRow> rows;
    for (size_t i = 0; i < folder.sources.size(); ++i) rows.push_back({folder.sources[i].row, &views[i]});
    return BuildSetImage(stub, rows, {});
  }
};

Bytes Damaged(Bytes b) {
  b[b.size() / 2] ^= 0x5A;
  return b;
}

TEST(VerifySet, RawRowAgainstCheckedBytesOrExpanded) {
  const Fixture f;
  const Bytes otherPacking = CompressToContainer(f.raw.data(), f.raw.size(), kFastestLevel);
  ASSERT_NE(otherPacking, f.packed);
  const Bytes damaged = Damaged(f.packed);
  struct Case {
    const char* name;
    const Bytes* resource;
    const Bytes* checked;  // nullptr: none given, so expanded
    bool ok;
    const char* text;      // part of row 1's verdict
  };
  const Case cases[] = {
      {"checked and equal", &f.packed, &f.packed, true, "checked by expansion"},
      // Another packing of the same file expands fine, but is not what was
      // checked: the resource must be the checked bytes.
      {"checked but different", &f.packed, &otherPacking, false, "differs from the checked compression"},
      {"not checked, expanded", &f.packed, nullptr, true, "expand to Fennimor.exe"},
      {"not checked, damaged", &damaged, nullptr, false, ""},
      {"checked, resource damaged", &damaged, &f.packed, false, "differs from the checked compression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckedPackings checked;
    const MemoryBytes checkedBytes(c.checked ? *c.checked : f.packed);
    if (c.checked) checked[&SetRows()[0]] = &checkedBytes;
    const Verification v = VerifySet(f.Executable(*c.resource), "set.exe", f.folder, checked);
    ASSERT_EQ(v.rows.size(), SetRows().size());
    EXPECT_EQ(v.rows[0].ok, c.ok) << v.rows[0].text;
    EXPECT_NE(v.rows[0].text.find(c.text), std::string::npos) << v.rows[0].text;
    EXPECT_EQ(v.Matched(), SetRows().size() - (c.ok ? 0 : 1));
  }
}

TEST(VerifyPackedRow, ExpandsAndComparesWithTheRawFile) {
  const Fixture f;
  const RowSource& src = f.folder.sources[0];
  EXPECT_TRUE(VerifyPackedRow(*src.row, MemoryBytes(f.packed), src).ok);
  const Bytes damaged = Damaged(f.packed);
  EXPECT_FALSE(VerifyPackedRow(*src.row, MemoryBytes(damaged), src).ok);
  const Bytes shorter(f.raw.begin(), f.raw.end() - 1);
  const Bytes ofAnother = CompressToContainer(shorter.data(), shorter.size(), kBestLevel);
  const RowVerdict v = VerifyPackedRow(*src.row, MemoryBytes(ofAnother), src);
  EXPECT_FALSE(v.ok);
  EXPECT_NE(v.text.find("DIFFERENT"), std::string::npos) << v.text;
}

}  // namespace
