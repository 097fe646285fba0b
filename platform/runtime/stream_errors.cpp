/*
 * Builds the stream exceptions, filling the resource name or path verbatim into a platform format;
 * the write error carries a fixed message.
 */
#include "stream_errors.h"

#include "message_format.h"
#include "platform_messages.h"

EResNotFound ResourceNotFoundError(const std::string& resourceName) {
  return EResNotFound(FillFormat(kResNotFoundFormat, {resourceName}));
}

EFCreateError FileCreateError(const std::string& path) {
  return EFCreateError(FillFormat(kFCreateErrorFormat, {path}));
}

EWriteError StreamWriteError() { return EWriteError(kWriteErrorMessage); }
