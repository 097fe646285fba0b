/*
 * Records a set's compression level as a one-byte resource holding the level's digit, and reads it
 * back. The best level writes nothing. Reading gives 0 when there is no resource, and -1 for
 * anything but exactly one one-byte resource with a digit in the level range.
 */
#include "set_level.h"

#include "compressor/hzl_compressor.h"

std::vector<pe::ResourceEntry> LevelResources(int level) {
  if (level == kBestLevel) return {};
  pe::ResourceEntry entry;
  entry.type = pe::ResourceName::Named(kLevelResourceType);
  entry.name = pe::ResourceName::Named(kLevelResourceName);
  // Level 3 is stored as the single byte '3'.
  entry.data = {static_cast<uint8_t>('0' + level)};
  return {entry};
}

int RecordedLevel(const std::vector<pe::ResourceEntry>& resources) {
  const auto found = pe::FindResources(resources, pe::ResourceName::Named(kLevelResourceType),
                                       pe::ResourceName::Named(kLevelResourceName));
  if (found.empty()) return 0;
  const std::vector<uint8_t>& data = found[0]->data;
  // More than one such resource is rejected, as is any other length or a digit outside
  // kFastestLevel..kBestLevel.
  if (found.size() != 1 || data.size() != 1 || data[0] < '0' + kFastestLevel || data[0] > '0' + kBestLevel) return -1;
  return data[0] - '0';
}
