// Date-time values as stored in item attributes, read under either decimal
// separator, written back and shown as dates; and date formats applied to them.
#include "FuzzSupport.h"

#include "items/XmlValues.h"
#include "sys/DateTime.h"
#include "sys/SysUtils.h"

#include <libxml/tree.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::size_t formatLength = in.Byte() % 32;
  const std::string format = in.Bytes(formatLength);
  std::string text = in.Rest();
  text = text.substr(0, text.find('\0'));  // an attribute value ends at a zero
  DecimalSeparator = (mode & 1) ? ',' : '.';

  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlNodePtr node = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("item"), nullptr);
  xmlDocSetRootElement(doc, node);
  xmlSetProp(node, reinterpret_cast<const xmlChar*>("stamp"), reinterpret_cast<const xmlChar*>(text.c_str()));

  double value = -7;
  if (XmlReadDateTimeAttr(node, "stamp", value) == 0) {
    FUZZ_CHECK(std::isfinite(value));
    // What the writer makes of the value, the reader takes back.
    xmlNodePtr copy = xmlNewChild(node, nullptr, reinterpret_cast<const xmlChar*>("copy"), nullptr);
    XmlWriteDateTimeAttr(copy, "stamp", value);
    double back = -7;
    if (XmlReadDateTimeAttr(copy, "stamp", back) != 0) {
      std::fprintf(stderr, "'%s' does not read back\n", FloatToStr(value).c_str());
      FUZZ_CHECK(!"a written date-time reads back");
    }
    FUZZ_CHECK(FloatToStr(back) == FloatToStr(value));

    WORD y, m, d, h, n, s, ms;
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s, ms);
    FUZZ_CHECK(h < 24 && n < 60 && s < 60 && ms < 1000);
    if (y != 0) FUZZ_CHECK(m >= 1 && m <= 12 && d >= 1 && d <= 31);
    DateTimeToStr(value);
    FormatDateTime(format, value);
    DayOfWeek(value);
    SYSTEMTIME st;
    DateTimeToSystemTime(value, st);
  } else {
    FUZZ_CHECK(value == -7);  // a refused text leaves the target alone
  }
  xmlFreeDoc(doc);
  DecimalSeparator = '.';
  return 0;
}
