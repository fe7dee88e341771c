#include "bridge/http.h"

#include <algorithm>
#include <istream>

namespace dorvex::bridge {

namespace {
constexpr size_t kMaxBody = 1u << 30;

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 403:
            return "Forbidden";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        default:
            return "Error";
    }
}
}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void HttpConnection::start() {
    auto self = shared_from_this();
    asio::async_read_until(m_socket, m_buf, "\r\n\r\n", [self](std::error_code ec, size_t header_len) {
        if (ec) return;
        std::string head(asio::buffers_begin(self->m_buf.data()), asio::buffers_begin(self->m_buf.data()) + header_len);
        self->m_buf.consume(header_len);
        size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return self->write({400, "text/plain", "Bad request", {}});
        self->m_req.method = line.substr(0, sp1);
        self->m_req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = line_end + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos || e == pos) break;
            std::string h = head.substr(pos, e - pos);
            pos = e + 2;
            size_t c = h.find(':');
            if (c == std::string::npos) continue;
            std::string name = h.substr(0, c);
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            std::string value = h.substr(c + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            self->m_req.headers[name] = value;
        }
        size_t length = 0;
        if (auto it = self->m_req.headers.find("content-length"); it != self->m_req.headers.end())
            length = std::strtoull(it->second.c_str(), nullptr, 10);
        if (length > kMaxBody) return self->write({413, "text/plain", "Payload too large", {}});
        self->read_body(length);
    });
}

void HttpConnection::read_body(size_t length) {
    auto self = shared_from_this();
    size_t have = m_buf.size();
    if (have >= length) {
        m_req.body.assign(asio::buffers_begin(m_buf.data()), asio::buffers_begin(m_buf.data()) + length);
        m_buf.consume(length);
        m_handler(
            std::move(m_req), [self](HttpResponse r) { self->write(std::move(r)); }, self);
        return;
    }
    asio::async_read(m_socket, m_buf, asio::transfer_exactly(length - have),
                     [self, length](std::error_code ec, size_t) {
                         if (ec) return;
                         self->read_body(length);
                     });
}

void HttpConnection::write(HttpResponse r) {
    m_out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\nContent-Type: " + r.content_type +
            "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nCache-Control: no-store\r\n";
    for (const auto& [name, value] : r.headers) m_out += name + ": " + value + "\r\n";
    m_out += "Connection: close\r\n\r\n" + r.body;
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_out), [self](std::error_code, size_t) {
        std::error_code ignored;
        self->m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    });
}

void HttpConnection::start_stream(const std::string& content_type) {
    send_part("HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
              "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
}

void HttpConnection::send_part(std::string data) {
    m_parts.push_back(std::move(data));
    if (!m_writing) write_next();
}

void HttpConnection::end_stream() {
    m_ending = true;
    if (!m_writing) write_next();
}

void HttpConnection::write_next() {
    if (m_parts.empty()) {
        m_writing = false;
        if (m_ending) {
            std::error_code ignored;
            m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        }
        return;
    }
    m_writing = true;
    m_part = std::move(m_parts.front());
    m_parts.pop_front();
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_part), [self](std::error_code ec, size_t) {
        if (ec) {
            // The page went away: drop what is left.
            self->m_parts.clear();
            self->m_writing = false;
            return;
        }
        self->write_next();
    });
}

}  // namespace dorvex::bridge
