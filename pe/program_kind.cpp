/*
 * Classifies a PE image by machine, format, DLL and executable flags and subsystem, and returns a
 * ProgramKind with a phrase for messages. The byte overload parses the bytes first and turns any
 * PeError into kNotPe through NotAProgram. After that, both overloads run the same checks.
 */
#include "program_kind.h"

#include "pe_image.h"

namespace pe {
namespace {

// Gives the phrase for a machine value other than i386, which the caller handles itself; an
// unknown value is shown in hex.
std::string MachineText(uint16_t machine) {
  switch (machine) {
    case kMachineAmd64: return "a 64-bit x64 image";
    case kMachineArm64: return "a 64-bit ARM64 image";
    case kMachineArmNt: return "a 32-bit ARM image";
    default: return "an image for machine " + Hex(machine, 4) + ", not x86";
  }
}

}  // namespace

ProgramInspection NotAProgram(const std::string& why) {
  return {ProgramKind::kNotPe, "not a Windows executable (" + why + ")"};
}

ProgramInspection InspectProgram(const std::vector<uint8_t>& bytes) {
  try {
    return InspectProgram(PeImage(bytes));
  } catch (const PeError& e) {
    return NotAProgram(e.what());
  }
}

ProgramInspection InspectProgram(const PeImage& image) {
  // The checks run in a fixed order, so an image is judged by its first mismatch: machine and
  // PE32+, then the DLL flag, the executable flag and the subsystem. An i386 image in PE32+ form
  // gets its own phrase instead of MachineText.
  if (image.Machine() != kMachineI386 || image.IsPe32Plus())
    return {ProgramKind::kOtherMachine, image.Machine() == kMachineI386 ? "a PE32+ image, not a 32-bit program"
                                                                        : MachineText(image.Machine())};
  if (image.IsDll()) return {ProgramKind::kDll, "a DLL, not a program"};
  // An image without the executable-image flag is also reported as kDll, with a phrase of its own.
  if ((image.Characteristics() & kFileExecutableImage) == 0)
    return {ProgramKind::kDll, "not marked as an executable image (an object or library image)"};
  if (image.Subsystem() == kSubsystemWindowsConsole)
    return {ProgramKind::kConsoleProgram, "a console program (Windows opens a console window for it)"};
  if (image.Subsystem() != kSubsystemWindowsGui)
    return {ProgramKind::kOtherSubsystem,
            "a program for subsystem " + std::to_string(image.Subsystem()) + ", not a Windows GUI program"};
  return {ProgramKind::kWindowsGuiX86, "a 32-bit x86 Windows GUI program"};
}

}  // namespace pe
