// A minimal HTTP/1.1 server connection for the test bridge: one request per connection
// (Connection: close), Content-Length bodies only. Enough for fetch() and test clients.
#pragma once

#include <asio.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: the core has an HTTP client with types of the same names, and two
// definitions of one class name in one program break it.
namespace dorvex::bridge {

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
};

std::string percent_decode(std::string_view s);

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using Respond = std::function<void(HttpResponse)>;
    // The connection is passed too, for an answer that streams (start_stream).
    using Handler = std::function<void(HttpRequest, Respond, std::shared_ptr<HttpConnection>)>;

    HttpConnection(asio::ip::tcp::socket socket, Handler handler)
        : m_socket(std::move(socket)), m_handler(std::move(handler)) {}
    void start();

    // A streamed answer instead of Respond, all on the loop thread: the head goes out at once
    // without a length, each part follows in order, and the body ends when end_stream()
    // closes the connection.
    void start_stream(const std::string& content_type);
    void send_part(std::string data);
    void end_stream();

private:
    void read_body(size_t length);
    void write(HttpResponse r);
    void write_next();
    std::deque<std::string> m_parts;
    std::string m_part;
    bool m_writing = false;
    bool m_ending = false;
    asio::ip::tcp::socket m_socket;
    Handler m_handler;
    asio::streambuf m_buf;
    HttpRequest m_req;
    std::string m_out;
};

}  // namespace dorvex::bridge
