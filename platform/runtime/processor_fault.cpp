/*
 * Turns a processor fault into the class name, message and address that the failure report shows.
 * Access violations are handled first, and their message is built from the fault's parameters.
 * Other codes are looked up in a fixed table. A code the table lacks becomes EExternalException,
 * with the code itself filled into the message.
 */
#include "processor_fault.h"

#include "message_format.h"
#include "platform_messages.h"

namespace {

struct FaultKind {
  std::uint32_t code;
  const char* className;
  const char* message;
};

// Searched front to back by code. Access violations are absent because DescribeProcessorFault
// handles them before reaching this table.
constexpr FaultKind kFaultKinds[] = {
    {kFaultIntDivideByZero, "EDivByZero", kIntDivByZeroMessage},
    {kFaultIntOverflow, "EIntOverflow", kIntOverflowMessage},
    {kFaultFloatDivideByZero, "EZeroDivide", kZeroDivideMessage},
    {kFaultFloatOverflow, "EOverflow", kFloatOverflowMessage},
    {kFaultFloatUnderflow, "EUnderflow", kFloatUnderflowMessage},
    {kFaultFloatInvalidOperation, "EInvalidOp", kInvalidFloatOpMessage},
    {kFaultPrivilegedInstruction, "EPrivilege", kPrivilegeMessage},
    {kFaultIllegalInstruction, "EIllegalInstruction", kIllegalInstructionMessage},
    {kFaultStackOverflow, "EStackOverflow", kStackOverflowMessage},
};

std::string AccessViolationMessage(const ProcessorFault& fault) {
  const FormatArg at = FormatArg::Number(fault.address);
  // With fewer than two valid parameters, the kind and target of the access are unknown, so only
  // the faulting address is shown. The same plain format covers an access kind other than read,
  // write or execute.
  if (fault.parameterCount < 2) return FillFormat(kAccessViolationFormat, {at});
  const FormatArg target = FormatArg::Number(fault.parameters[1]);
  switch (fault.parameters[0]) {
    case kAccessRead:
      return FillFormat(kAccessViolationReadFormat, {at, target});
    case kAccessWrite:
      return FillFormat(kAccessViolationWriteFormat, {at, target});
    case kAccessExecute:
      return FillFormat(kAccessViolationFetchFormat, {at, target});
    default:
      return FillFormat(kAccessViolationFormat, {at});
  }
}

}  // namespace

ReportSubject DescribeProcessorFault(const ProcessorFault& fault) {
  ReportSubject subject;
  subject.address = fault.address;
  if (fault.code == kFaultAccessViolation) {
    subject.className = "EAccessViolation";
    subject.message = AccessViolationMessage(fault);
    return subject;
  }
  for (const FaultKind& kind : kFaultKinds) {
    if (kind.code == fault.code) {
      subject.className = kind.className;
      subject.message = kind.message;
      return subject;
    }
  }
  subject.className = "EExternalException";
  subject.message = FillFormat(kExternalExceptionFormat, {FormatArg::Number(fault.code)});
  return subject;
}
