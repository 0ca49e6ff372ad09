// Number texts from files, dialogs and the network: the run-time library's
// integer and float readers and the regional decimal readers. What a reader
// accepts, the matching writer writes back to a text it accepts again.
#include "FuzzSupport.h"

#include "core/NumberTexts.h"
#include "sys/SysUtils.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  fuzz::Reader in(data, size);
  const char separator = (in.Byte() & 1) ? ',' : '.';
  const AnsiString text = in.Rest();
  DecimalSeparator = separator;

  int i = 0;
  const bool isInt = TryStrToInt(text, i);
  FUZZ_CHECK(StrToIntDef(text, 12345) == (isInt ? i : 12345));
  bool threw = false;
  try {
    FUZZ_CHECK(StrToInt(text) == i);
  } catch (const EConvertError&) {
    threw = true;
  }
  FUZZ_CHECK(threw == !isInt);
  if (isInt) FUZZ_CHECK(StrToInt(IntToStr(i)) == i);

  std::int64_t l = 0;
  if (TryStrToInt64(text, l)) {
    FUZZ_CHECK(StrToInt64(IntToStr(l)) == l);
    if (isInt) FUZZ_CHECK(l == i || i == static_cast<int>(l));  // hex may fill all 32 bits
  }

  double d = 0;
  if (TryStrToFloat(text, d) && std::isfinite(d)) {
    const AnsiString written = FloatToStr(d);
    double back = 0;
    if (!TryStrToFloat(written, back)) {
      std::fprintf(stderr, "'%s' does not read back\n", written.c_str());
      FUZZ_CHECK(!"a written float reads back");
    }
    FUZZ_CHECK(FloatToStr(back) == written);
  }

  int error = 1;
  const double real = TryTextToReal(text, error);
  FUZZ_CHECK(error == 0 || error == -1);
  FUZZ_CHECK(error == 0 || real == 0);
  if (error == 0) {
    FUZZ_CHECK(std::isfinite(real) && static_cast<double>(static_cast<float>(real)) == real);
    FUZZ_CHECK(TextToReal(text) == real);
    int again = 1;
    FUZZ_CHECK(TryTextToReal(FloatToStr(real), again) == real && again == 0);
  }
  const double dbl = TryTextToDouble(text, error);
  if (error == 0 && std::isfinite(dbl)) {
    int again = 1;
    const double back = TryTextToDouble(FloatToStr(dbl), again);
    FUZZ_CHECK(again == 0);
    FUZZ_CHECK(FloatToStr(back) == FloatToStr(dbl));
  }
  DecimalSeparator = '.';
  return 0;
}
