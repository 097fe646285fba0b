/*
 * Turns each ExpandError into the text the fixed interface raises for it. The decoder's three
 * texts, which quote no name, are named constants declared in the header. The file expander's
 * texts are built here by putting the input or output name into the message.
 */
#include "expand_result.h"

const char* const kLzhNoTablesMessage = "LZH : Cannot get memory for dictionary tables";
const char* const kLzhFreeTablesMessage = "LZH : Error freeing memory for dictionary tables";
const char* const kLzhTruncatedMessage = "LZH : Unexpected end of compressed data";

std::string ExpandErrorMessage(ExpandError error, const std::string& inputName, const std::string& outputName) {
  switch (error) {
    case ExpandError::kNone: return "";
    case ExpandError::kNoBuffers: return "Lzrw1 : no memory for I/O Buffers !!";
    case ExpandError::kInputNotFound: return "Lzrw1 : Inputfile " + inputName + " not found !";
    case ExpandError::kOutputNotCreated: return "Lzrw1 : Outputfile " + outputName + " can not be opened !";
    case ExpandError::kHeadRead: return "Lzrw1 : ERROR READING FROM " + inputName + " !";
    case ExpandError::kNotCompressed: return "Lzrw1 : " + inputName + " : NOT A COMPRESSED FILE !";
    case ExpandError::kReadError: return "Lzrw1/LZH : READ ERROR ON " + inputName + " !";
    case ExpandError::kWriteError: return "Lzrw1 : ERROR WRITING TO " + outputName + " !";
    case ExpandError::kNoTables: return kLzhNoTablesMessage;
    case ExpandError::kFreeTables: return kLzhFreeTablesMessage;
    case ExpandError::kTruncated: return kLzhTruncatedMessage;
  }
  // A value cast to ExpandError from outside its named enumerators lands here and gets "", the
  // same as kNone.
  return "";
}
