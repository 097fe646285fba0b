#pragma once
// The compression level of a set, where it is not the best. A build at
// --level 1..8 (a quick test build) carries one more resource saying so,
// which --list shows; a build at the best level carries none, so its bytes
// are those of every build before levels could be chosen, and a set
// without the resource was built at the best level. The bootstrap never
// looks at it: it only looks up its rows.

#include <string>
#include <vector>

#include "pe/resource_tree.h"

constexpr char kLevelResourceType[] = "MKBOOTSTRAP";
constexpr char kLevelResourceName[] = "LEVEL";

// The resource that records `level` (its text: the digit); none (an empty
// vector) for the best level.
std::vector<pe::ResourceEntry> LevelResources(int level);

// The level recorded in `resources`, or 0 when none is (the best level, or
// a resource that does not hold one digit 1..9: -1).
int RecordedLevel(const std::vector<pe::ResourceEntry>& resources);
