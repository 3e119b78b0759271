#pragma once
// Shared helpers of the connection tests: waiting for conditions while serving the
// UI thread, recording listener calls, and a real loopback TCP peer.

#include "Conn.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Serves the UI thread until Pred holds; false after a generous upper bound. The
// bound only keeps a broken build from hanging: nothing asserts how long it took.
inline bool WaitFor(const std::function<bool()>& Pred, int LimitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!Pred()) {
        if (t.elapsed() > LimitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits without serving the UI thread (it plays a busy UI thread); false after a
// generous upper bound that only keeps a broken build from hanging.
inline bool SpinUntil(const std::function<bool()>& Pred, int LimitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!Pred()) {
        if (t.elapsed() > LimitMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Serves the UI thread for a while (to give something a chance to happen).
inline void ServeFor(int Ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Records what a connection reports; UI thread only.
class TRecorder {
public:
    std::vector<TConnStatus> Statuses;
    QByteArray Data;
    std::vector<uint32_t> PIDs;
    std::vector<double> TimeStamps;
    QByteArray Sent;
    std::vector<uint32_t> SentPIDs;
    std::vector<std::string> Events; // "S:<status>" and "D:<bytes>" in arrival order
    int Calls = 0;
    std::function<void()> OnAnyEvent; // runs after every recorded event

    void OnStatus(TConn*, TConnStatus Status) {
        Statuses.push_back(Status);
        Events.push_back(std::string("S:") + ConnStatusName(Status));
        Fire();
    }
    void OnData(TConn*, const QByteArray& Bytes, int32_t Count, double TimeStamp, uint32_t PID) {
        Data.append(Bytes.constData(), Count);
        Events.push_back("D:" + std::string(Bytes.constData(), static_cast<size_t>(Count)));
        PIDs.push_back(PID);
        TimeStamps.push_back(TimeStamp);
        Fire();
    }
    void OnSend(TConn*, const QByteArray& Bytes, int32_t Count, double, uint32_t PID) {
        Sent.append(Bytes.constData(), Count);
        SentPIDs.push_back(PID);
        Fire();
    }

    void Attach(TConn* C) {
        C->RegisterStatusEvent(this, &TRecorder::OnStatus);
        C->RegisterDataEvent(this, &TRecorder::OnData);
        C->RegisterSendEvent(this, &TRecorder::OnSend);
    }

    [[nodiscard]] bool Has(TConnStatus S) const {
        for (TConnStatus s : Statuses) {
            if (s == S) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] bool EndsWith(const std::vector<TConnStatus>& Tail) const {
        if (Statuses.size() < Tail.size()) {
            return false;
        }
        return std::equal(Tail.begin(), Tail.end(),
                          Statuses.end() - static_cast<std::ptrdiff_t>(Tail.size()));
    }

private:
    void Fire() {
        ++Calls;
        if (OnAnyEvent) {
            OnAnyEvent();
        }
    }
};

// Prints statuses by name in failure messages.
inline std::string StatusList(const std::vector<TConnStatus>& S) {
    std::string out;
    for (TConnStatus s : S) {
        out += ConnStatusName(s);
        out += ", ";
    }
    return out;
}

// A real TCP peer on 127.0.0.1 serving one connection at a time on its own thread.
class TLoopbackPeer {
public:
    // Runs on the peer thread with the accepted descriptor; returns when done
    // (the descriptor is closed afterwards). Stop() makes Stopping() true.
    using TScript = std::function<void(TLoopbackPeer& Peer, int Fd)>;

    explicit TLoopbackPeer(TScript Script) : FScript(std::move(Script)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(FListen, 4);
        socklen_t len = sizeof(a);
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TLoopbackPeer() { Stop(); }

    [[nodiscard]] int Port() const { return FPort; }
    [[nodiscard]] bool Stopping() const { return FStop.load(); }
    [[nodiscard]] int Accepted() const { return FAccepted.load(); }
    [[nodiscard]] QByteArray Received() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FReceived;
    }
    void AddReceived(const char* D, size_t N) {
        std::lock_guard<std::mutex> lock(FLock);
        FReceived.append(D, static_cast<qsizetype>(N));
    }

    void Stop() {
        if (!FStop.exchange(true)) {
            ::shutdown(FListen, SHUT_RDWR);
        }
        if (FThread.joinable()) {
            FThread.join();
        }
        if (FListen >= 0) {
            ::close(FListen);
            FListen = -1;
        }
    }

    // Sends everything unless stopped; false when the link broke or the peer stopped.
    bool SendAll(int Fd, const char* D, size_t N) {
        while (N > 0 && !Stopping()) {
            const ssize_t r = ::send(Fd, D, N, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                return false;
            }
            D += r;
            N -= static_cast<size_t>(r);
        }
        return N == 0;
    }

    // Reads what arrives into Received() until the client closes or Stop().
    void Drain(int Fd) {
        char buf[4096];
        while (!Stopping()) {
            const ssize_t r = ::recv(Fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (r > 0) {
                AddReceived(buf, static_cast<size_t>(r));
            } else if (r == 0) {
                return;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                return;
            }
        }
    }

    // A free port on which nobody listens.
    static int UnusedPort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

private:
    void Serve() {
        while (!Stopping()) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            ++FAccepted;
            FScript(*this, fd);
            ::close(fd);
        }
    }

    TScript FScript;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    mutable std::mutex FLock;
    QByteArray FReceived;
    std::thread FThread;
};
