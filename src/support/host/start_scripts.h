// The two scripts the shell injects at the start of every page: the link opener's click
// listener and the replacements of alert() and confirm() by the native dialogs. Both talk to
// the host over the page's own /ipc/ carrier. The test bridge serves the same texts so that
// browser tests run them unchanged.
#pragma once

#include <string_view>

namespace dorvex {

// A click with the main button (no Meta/Alt), not handled by the page, on a link with an
// address that opens in a new window (target "_blank", or Ctrl/Shift held) and whose scheme is
// http, https, mailto or tel is sent to "plugin:opener|open_url"; other clicks are left alone.
extern const std::string_view kLinkOpenerScript;

// alert(x) sends "plugin:dialog|message" and returns at once; confirm(x) returns a promise of
// the answer of "plugin:dialog|confirm".
extern const std::string_view kDialogScript;

}  // namespace dorvex
