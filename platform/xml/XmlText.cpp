/*
 * Checks text against XML 1.0: IsXmlText decodes UTF-8 by hand and tests each code point, and
 * IsXmlName runs that check before it asks libxml2 about the name syntax.
 */
#include "platform/xml/XmlText.h"

#include <libxml/parser.h>
#include <libxml/valid.h>

#include <string>

bool IsXmlText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return false;
      ++i;
      continue;
    }
    int length = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > size) return false;
    // Six bits per continuation byte: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    for (int k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Indexed by length: the bytes C0 80 decode to 0, below 0x80, and are refused.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF) return false;  // overlong or beyond Unicode
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return false;
    i += length;
  }
  return true;
}

bool IsXmlName(std::string_view text) {
  // Copied because xmlValidateName needs a terminating null, which a string_view need not have;
  // its second argument 0 allows no surrounding blanks.
  const std::string name(text);
  return !name.empty() && name.find('\0') == std::string::npos && IsXmlText(name) &&
         xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}
