#pragma once
// What an expansion reports: which failure ended it, as a value a caller can
// switch on, and the message text the fixed interface raises for it. The
// codes and the texts sit side by side so a caller that decides on a failure
// never has to read a message.

#include <cstdint>
#include <string>

enum class ExpandError : uint8_t {
  kNone,
  kNoBuffers,         // "Lzrw1 : no memory for I/O Buffers !!"
  kInputNotFound,     // "Lzrw1 : Inputfile <input> not found !"
  kOutputNotCreated,  // "Lzrw1 : Outputfile <output> can not be opened !"
  kHeadRead,          // "Lzrw1 : ERROR READING FROM <input> !"
  kNotCompressed,     // "Lzrw1 : <input> : NOT A COMPRESSED FILE !"
  kReadError,         // "Lzrw1/LZH : READ ERROR ON <input> !"
  kWriteError,        // "Lzrw1 : ERROR WRITING TO <output> !"
  kNoTables,          // "LZH : Cannot get memory for dictionary tables"
  kFreeTables,        // "LZH : Error freeing memory for dictionary tables"
  kTruncated,         // "LZH : Unexpected end of compressed data"
};

// The decoder's three messages, which quote no name.
extern const char* const kLzhNoTablesMessage;
extern const char* const kLzhFreeTablesMessage;
extern const char* const kLzhTruncatedMessage;

// The message text of `error` with the two names put in where it quotes
// them; "" for kNone.
std::string ExpandErrorMessage(ExpandError error, const std::string& inputName, const std::string& outputName);

// Whether the fixed interface raises `error` as the decoder's exception
// (ElzhException) rather than the file expander's (ELzrw1Exception).
constexpr bool IsDecoderError(ExpandError error) {
  return error == ExpandError::kNoTables || error == ExpandError::kFreeTables || error == ExpandError::kTruncated;
}

// How much of its source a decoding took. `delivered` counts the requests
// the source answered with a byte; `used` counts the bytes from the first up
// to and including the one holding the last bit the decoding used. A
// complete stream followed by more bytes leaves delivered == used + 1 (the
// byte the reader fetched ahead); one that ends the data leaves them equal.
struct LzhStreamUse {
  uint64_t delivered = 0;
  uint64_t used = 0;
};

// One decoding's outcome: kNone and how much input it took, or the failure
// (and then no figures).
struct LzhResult {
  ExpandError error = ExpandError::kNone;
  LzhStreamUse use;
};

// Thrown inside a decoding by its input, its output or its bit reader to end
// it with `error`; the decoding turns it into its LzhResult and nothing else
// ever sees it.
struct LzhStop {
  ExpandError error;
};
