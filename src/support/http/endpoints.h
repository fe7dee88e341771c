// Where the SAT's services live. The production values are fixed here, in one place, and are
// never user settings; only tests replace the base URLs (a loopback fake SAT) and add a CA file.
#pragma once

#include <string>

namespace dorvex {

inline constexpr const char* kSatRequestHost = "cfdidescargamasivasolicitud.clouda.sat.gob.mx";
inline constexpr const char* kSatDownloadHost = "cfdidescargamasiva.clouda.sat.gob.mx";
// Also the base of the authentication SOAPAction.
inline constexpr const char* kSatAuthNs = "http://DescargaMasivaTerceros.gob.mx";
// Also the base of the download-service SOAPActions.
inline constexpr const char* kSatDownloadNs = "http://DescargaMasivaTerceros.sat.gob.mx";
// The SAT's list-publication host; it publishes the taxpayer lists over plain HTTP.
inline constexpr const char* kSatListHost = "omawww.sat.gob.mx";

struct SatEndpoints {
    std::string request_base;   // "https://host[:port]", no trailing slash
    std::string download_base;  // idem
    std::string extra_ca_file;  // PEM roots trusted besides the system's; empty in production

    bool is_production() const;
};

// The production endpoints.
SatEndpoints production_sat_endpoints();

// The endpoints SAT calls use now: production unless a test replaced them. Thread-safe.
SatEndpoints sat_endpoints();

// Test seam: replaces the endpoints for every later call (the test bridge's --sat-base and
// --ca-file, and the core's tests). Thread-safe.
void set_sat_endpoints(SatEndpoints endpoints);

// "http://omawww.sat.gob.mx", the base of the taxpayer-list downloads.
std::string production_lists_base();

// The base that list downloads use now: production unless a test replaced it. Thread-safe.
std::string lists_base();

// Test seam: "scheme://host[:port]", no trailing slash (the test bridge's --lists-base, and the
// core's tests). Thread-safe.
void set_lists_base(std::string base);

}  // namespace dorvex
