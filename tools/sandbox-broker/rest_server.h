#pragma once
// REST, the instrument list and the control endpoint, on cpp-httplib's threads.
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

class SandboxBroker;
namespace httplib { class Server; }

namespace sandbox {

class Core;

class RestServer {
public:
    RestServer(Core &core, SandboxBroker &broker, quint16 port);
    ~RestServer();
    bool start();
    void stop();
    quint16 port() const { return port_; }

private:
    void routes();
    void control();
    Core &core_;
    SandboxBroker &broker_;
    quint16 port_;
    std::unique_ptr<httplib::Server> svr_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

} // namespace sandbox
