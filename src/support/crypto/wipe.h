// Wiping texts that held a secret (the e.firma password, the SAT token, key files).
#pragma once

#include <string>

namespace dorvex {

// Overwrites `s` in place before its memory is released; the size is kept. Never fails.
void wipe_text(std::string& s);

// Wipes the text it watches when it goes out of scope.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& s) : m_text(s) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { wipe_text(m_text); }

private:
    std::string& m_text;
};

}  // namespace dorvex
