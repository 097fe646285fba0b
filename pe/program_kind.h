#pragma once
// What kind of program a file is, for checks before a file is shipped or run
// by Windows: the bootstrap starts its second stage as a 32-bit program
// through the shell, so it has to be a 32-bit x86 Windows GUI program.

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

enum class ProgramKind {
  kWindowsGuiX86,      // what we want: i386, PE32, not a DLL, GUI subsystem
  kNotPe,              // no PE image at all, or damaged or cut short
  kDll,                // a DLL (or an image that is not marked executable)
  kOtherMachine,       // 64-bit (x64, ARM64), ARM or another machine
  kConsoleProgram,     // i386 program for the console subsystem: opens a console window
  kOtherSubsystem,     // i386 program for a subsystem other than GUI and console
};

struct ProgramInspection {
  ProgramKind kind = ProgramKind::kNotPe;
  // One phrase that completes "<file> is ...": "a 32-bit x86 Windows GUI
  // program", "a DLL, not a program", "a 64-bit x64 image", "a console
  // program", "not a Windows executable (damaged: ...)".
  std::string description;
};

// Never throws for bad bytes: a file that does not parse is kNotPe with the
// reason in its description.
ProgramInspection InspectProgram(const std::vector<uint8_t>& bytes);

class PeImage;
// The same for an image already parsed, perhaps from the head of a file
// only (PeImage(head, fileSize)), so a large program is judged without
// being read whole.
ProgramInspection InspectProgram(const PeImage& image);
// What InspectProgram says of bytes that do not parse: kNotPe with `why`.
ProgramInspection NotAProgram(const std::string& why);

}  // namespace pe
