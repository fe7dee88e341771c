// Reading CFDI XML files from disk: one file, or every "*.xml" file directly inside a folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/cfdi/cfdi.h"
#include "support/result.h"

namespace dorvex {

// The largest CFDI file read; real ones are rarely over a few MB.
inline constexpr size_t kMaxCfdiFileBytes = size_t{256} << 20;

// Reads a whole regular file as UTF-8 text. Fails with the operating system's error text,
// "not a regular file" (a FIFO, device or socket is never read, so nothing can block),
// "el archivo pasa de 256 MiB" (checked before reading) or "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::string& path);

// Fails with "Directorio no encontrado: {dir}" when the path cannot be reached.
Status find_folder(const std::string& dir);

// Why a file gave no CFDI: a Spanish reason for the list, and the library's own text (empty when
// the reason says it all) for the technical details.
struct SkipReason {
    std::string reason;
    std::string detail;
};

// A file of a folder that gave no CFDI, and why.
struct SkippedFile {
    std::string name;  // as the folder lists it (bytes, not necessarily UTF-8)
    std::string reason;
    std::string detail;
};

// The files of a folder that gave no CFDI: all are counted, the first kMaxListedSkipped named,
// so a folder of many other files costs no more than that.
inline constexpr size_t kMaxListedSkipped = 1000;
struct SkippedFiles {
    size_t count = 0;
    std::vector<SkippedFile> listed;
    void add(std::string name, std::string reason, std::string detail = {});
    void add(std::string name, SkipReason why) { add(std::move(name), std::move(why.reason), std::move(why.detail)); }
};

// The CFDI reader's refusal of `text` as the list tells it: a document the XML reader could not
// read is "está vacío" (nothing but white space) or "no es un XML válido", with the reader's text
// as the detail; the reader's own Spanish texts stay the reason.
SkipReason cfdi_refusal(std::string_view text, std::string parser_error);

// The reason given for a file whose name has no "xml" extension.
inline constexpr const char* kNotXmlFile = "no es un archivo .xml";

// Parses every regular file directly inside `dir` whose name has the extension "xml" (exactly),
// in the order the folder lists them. A file that cannot be read (an oversize one included) or
// parsed, or whose name is not "*.xml", gives no record; with `skipped`, each such file (not a
// subfolder) is noted there with why (cfdi_refusal, "no es texto UTF-8", "no se pudo leer el
// archivo" and the like, the system's or the library's text as the detail), or kNotXmlFile.
// Each record gets estatus "Vigente". Fails with "Directorio no encontrado: {dir}" when the path
// cannot be reached, and with the operating system's text when it cannot be listed.
// The files are parsed on up to `threads` threads, each holding one file at a time (0: one per
// usable core; 1: one by one on the calling thread, as they are listed); the answer is the same.
Result<std::vector<Cfdi>> parse_cfdi_folder(const std::string& dir, SkippedFiles* skipped = nullptr,
                                            unsigned threads = 0);
// The same parse, handing each record to `take` on the calling thread, in the same order, as soon
// as it and the files before it are read; the workers read a bounded number of files ahead, so
// a large folder is never held whole. Stops at the first failure of `take` and answers it.
Status each_cfdi_in_folder(const std::string& dir, SkippedFiles* skipped, unsigned threads,
                           const std::function<Status(Cfdi&&)>& take);
// The JSON text of the list of records parse_cfdi_folder answers (that of to_json), each record
// written and let go by the thread that read it: the list itself is never held.
Result<std::string> cfdi_folder_json(const std::string& dir, unsigned threads = 0);

}  // namespace dorvex
