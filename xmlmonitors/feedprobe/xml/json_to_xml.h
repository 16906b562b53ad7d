// Reads a JSON document into the vocabulary of the W3C function fn:json-to-xml: elements map,
// array, string, number, boolean and null in the namespace
// http://www.w3.org/2005/xpath-functions, a `key` attribute on each member of a map.
//
// Numbers keep their text exactly as received (18446744073709551615 is not rounded); strings
// are unescaped, surrogate pairs joined; a character XML cannot hold becomes U+FFFD, as
// fn:json-to-xml does. Members of a map keep their order, duplicates included. An invalid
// escape, a lone surrogate, a number outside the range of a double, or a document nested more
// than 256 deep, with a string over 10,000,000 bytes or more than 10,000,000 values, does not
// parse.
#pragma once

#include "platform/xml/dom.h"

namespace feedprobe {

inline constexpr const char* kJsonVocabularyNamespace = "http://www.w3.org/2005/xpath-functions";

const platform::xml::XmlConverter& JsonToXml();

}  // namespace feedprobe
