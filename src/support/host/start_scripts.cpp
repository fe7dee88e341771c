#include "support/host/start_scripts.h"

namespace dorvex {

const std::string_view kLinkOpenerScript = R"js((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.tagName === 'A');
    if (!link || !link.getAttribute('href')) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    fetch('/ipc/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    }).catch(() => {});
  });
})();
)js";

const std::string_view kDialogScript = R"js((() => {
  const call = (op, args) =>
    fetch('/ipc/' + encodeURIComponent(op), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    }).then(async (res) => {
      const value = await res.json();
      if (!res.ok) throw value;
      return value;
    });
  const text = (value) => (value === undefined ? '' : String(value));
  window.alert = (message) => {
    call('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    call('plugin:dialog|confirm', { message: text(message) }).then((answer) => answer === true);
})();
)js";

}  // namespace dorvex
