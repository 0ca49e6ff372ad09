#include "commands/PathParameter.h"

#include "transport/core/AnsiMarshallWriter.h"

MessageId ReadPathParameter(TAnsiMarshallReader& reader, TUserPath& path) {
  AnsiString given;
  try {
    reader.GetString(given);
  } catch (const AnsiMarshallException& e) {
    return e.Code;
  }
  path = TUserPath::OfText(given);
  return path.Named() ? 0 : path.Report();
}

MessageId ReadPathParameter(const AnsiString& params, TUserPath& path) {
  try {
    TAnsiMarshallReader reader(params);
    return ReadPathParameter(reader, path);
  } catch (const AnsiMarshallException& e) {
    return e.Code;
  }
}
