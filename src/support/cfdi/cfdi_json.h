// JSON form of the CFDI record family. Records are written as objects with every key, in field
// order; they are read back from an object (by field name) or from an array of exactly their
// values in field order, with the refusal texts of the command bridge.
#pragma once

#include <vector>

#include "support/cfdi/cfdi.h"
#include "support/cfdi/cfdi_files.h"
#include "support/json/json.h"
#include "support/result.h"

namespace dorvex {

// Writes the record; a non-finite amount is written as null, an absent value as null. The
// rvalue forms move the texts into the JSON value instead of copying them.
Json to_json(const Cfdi& cfdi);
Json to_json(Cfdi&& cfdi);
// Writes each record in order into a JSON array.
Json to_json(const std::vector<Cfdi>& cfdis);
Json to_json(std::vector<Cfdi>&& cfdis);

// Reads one record. Fails with "missing field `{}`" (the first missing required field in field
// order), "invalid type: {found}, expected {kind}" or "invalid length {n}, expected {kind}".
Result<Cfdi> cfdi_from_json(const Json& value);
// Reads a JSON array of records; one refusal refuses the whole list.
Result<std::vector<Cfdi>> cfdis_from_json(const Json& value);

// A file left out as the commands list it: [name, reason], with the technical detail as a third
// element when there is one; texts that are not UTF-8 are made so.
Json skipped_file_json(const SkippedFile& f);

}  // namespace dorvex
