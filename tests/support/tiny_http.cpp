/*
 * One background thread runs a poll loop over the listening socket and its clients, and answers
 * each header block that ends in a blank line. The constructor starts that thread once the port is
 * known; the destructor raises a flag, joins and closes. Atomics carry the stop flag, the delay
 * and the request count between threads.
 */
#include "support/tiny_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

TinyHttp::TinyHttp(QString body) : body_(std::move(body)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() reads back below.
    addr.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listenFd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TinyHttp::~TinyHttp() {
    stop_ = true;
    // Joined before the close, because serve() polls and accepts on listenFd_ until it returns.
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
}

void TinyHttp::serve() {
    const std::string body = body_.toStdString();
    // Every connection is served, one request at a time: a client that keeps its
    // connection open does not keep the others waiting.
    std::vector<int> clients;
    std::map<int, std::string> buffers;
    while (!stop_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        for (int fd : clients)
            fds.push_back({fd, POLLIN, 0});
        // The 50 ms limit bounds how long an idle server takes to notice stop_.
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd >= 0)
                clients.push_back(fd);
        }
        // The fds list is this round's snapshot: erasing from clients does not shift it, and a
        // connection just accepted is first read next round.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int fd = fds[i].fd;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                clients.erase(std::find(clients.begin(), clients.end(), fd));
                buffers.erase(fd);
                continue;
            }
            std::string &buffer = buffers[fd];
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            // A request split over several reads waits in its buffer; two arriving together get
            // two replies.
            while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
                buffer.erase(0, end + 4);  // requests here carry no body
                ++requests_;
                // Slept in slices so that stop_ can cut it short: 25 ms becomes three slices,
                // about 30 ms.
                for (int waited = 0; waited < delayMs_ && !stop_; waited += 10)
                    ::poll(nullptr, 0, 10);
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body;
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }
    for (int fd : clients)
        ::close(fd);
}
