#include "router.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "support/crypto/random.h"

namespace dorvex {

bool Router::host(std::string_view name, std::string_view body, const CommandDispatcher::Reply& reply,
                  const HostServices::EventSink* events) {
    if (!m_host) return false;
    // A host operation reads its whole body into a tree and may decode it again (a file's
    // Base64 contents), so memory can run out there too: the call is answered instead of the
    // process ending. It may have answered already, or answer later from a dialog: once only.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    CommandDispatcher::Reply once = [answered, reply](bool ok, std::string json) {
        if (!answered->exchange(true)) reply(ok, std::move(json));
    };
    try {
        return events ? m_host->handle_with_events(name, body, once, *events) : m_host->handle(name, body, once);
    } catch (const std::bad_alloc&) {
        once(false, dump_json(Json(kCallBodyNoMemory)));
        return true;
    }
}

void Router::route(std::string_view name, std::string_view body, CommandDispatcher::Reply reply) {
    bool handled =
        name.starts_with("plugin:") ? host(name, body, reply, nullptr) : m_dispatcher.handle(name, body, reply);
    if (!handled) reply(false, dump_json(Json(command_not_found(name))));
}

void Router::route(std::string_view name, std::string_view body, CommandDispatcher::Reply reply,
                   HostServices::EventSink events) {
    if (!name.starts_with("plugin:")) return route(name, body, std::move(reply));
    if (!host(name, body, reply, &events)) reply(false, dump_json(Json(command_not_found(name))));
}

void AnswerParts::drop_due(std::chrono::steady_clock::time_point now) {
    std::erase_if(m_kept, [&](const auto& k) { return now - k.second.since >= kKeptFor; });
}

std::optional<std::chrono::milliseconds> AnswerParts::claim_timer(std::chrono::steady_clock::time_point now) {
    if (!m_timer || m_timer_pending || m_kept.empty()) return std::nullopt;
    auto oldest = std::min_element(m_kept.begin(), m_kept.end(),
                                   [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    m_timer_pending = true;
    // Never 0: a timer that fires a little early calls again for what is left.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(oldest->second.since + kKeptFor - now),
                    std::chrono::milliseconds(1));
}

void AnswerParts::arm(std::optional<std::chrono::milliseconds> delay) {
    if (!delay) return;
    m_timer(*delay, [this] { drop_expired(); });
}

void AnswerParts::drop_expired() {
    std::optional<std::chrono::milliseconds> again;
    {
        std::lock_guard lock(m_mutex);
        m_timer_pending = false;
        auto now = m_clock();
        drop_due(now);
        again = claim_timer(now);
    }
    arm(again);
}

size_t AnswerParts::kept() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

AnswerParts::Part AnswerParts::cut(std::shared_ptr<const std::string> text, size_t offset) {
    size_t n = std::min(m_part_size, text->size() - offset);
    Part part{text->substr(offset, n), {}};
    if (offset + n == text->size()) return part;
    auto id = random_uuid_v4();
    // Without an id the rest cannot be asked for: the answer goes whole.
    if (!id) return Part{text->substr(offset), {}};
    std::optional<std::chrono::milliseconds> delay;
    {
        std::lock_guard lock(m_mutex);
        auto now = m_clock();
        drop_due(now);
        while (m_kept.size() >= kMaxKept) {
            auto oldest = std::min_element(m_kept.begin(), m_kept.end(), [](const auto& a, const auto& b) {
                return a.second.serial < b.second.serial;
            });
            m_kept.erase(oldest);
        }
        m_kept.emplace(*id, Kept{std::move(text), offset + n, now, m_serial++});
        delay = claim_timer(now);
    }
    arm(delay);
    part.next = std::move(*id);
    return part;
}

AnswerParts::Part AnswerParts::first(std::string answer) {
    if (answer.size() <= m_part_size) return Part{std::move(answer), {}};
    return cut(std::make_shared<const std::string>(std::move(answer)), 0);
}

std::optional<AnswerParts::Part> AnswerParts::next(std::string_view id) {
    Kept kept;
    {
        std::lock_guard lock(m_mutex);
        drop_due(m_clock());
        auto it = m_kept.find(id);
        if (it == m_kept.end()) return std::nullopt;
        kept = std::move(it->second);
        m_kept.erase(it);
    }
    return cut(std::move(kept.text), kept.offset);
}

}  // namespace dorvex
