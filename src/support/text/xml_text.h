// Text helpers for the SAT's SOAP messages: escaping for attribute values and text, and plain
// substring searches in an answer. Nothing here parses XML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// Replaces & " < > by their entities; the apostrophe and everything else is copied unchanged.
std::string xml_escape(std::string_view text);

// The text between the first literal "<tag>" and the next "</tag>", untrimmed and without entity
// decoding; nullopt when either is missing. A start tag with attributes or a prefix never matches.
std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view tag);

// The value after the first `name="` that starts a name (white space before it) up to the next
// double quote, without entity decoding; nullopt when absent. A longer name ending in `name`
// (CodigoEstadoSolicitud for EstadoSolicitud) never matches.
std::optional<std::string> extract_xml_attr(std::string_view text, std::string_view name);

// extract_xml_tag with the result stripped of white space at both ends.
std::optional<std::string> extract_tag(std::string_view text, std::string_view tag);

}  // namespace dorvex
