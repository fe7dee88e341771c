// The GTK 3 + WebKitGTK 4.1 shell: one window showing the embedded page on the dorvex://
// scheme, carrying the page's calls to the router. No business rules live here.
#pragma once

#include <glib-object.h>

#include <utility>

namespace dorvex::shell {

// Owns one GObject reference.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* p) : m_p(p) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& o) noexcept {
        reset(std::exchange(o.m_p, nullptr));
        return *this;
    }
    ~GObjectPtr() { reset(); }
    void reset(T* p = nullptr) {
        if (m_p) g_object_unref(m_p);
        m_p = p;
    }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

// Runs the application: returns the process's exit status when the event loop ends.
int run(int argc, char** argv);

}  // namespace dorvex::shell
