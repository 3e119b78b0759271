// A pseudo-terminal standing in for a serial port or a bridge's tty: the program under test
// opens the slave side by name, the test plays the peer on the master side.
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

class TPty {
public:
    TPty() {
        char name[128] = {};
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        FPath = name;
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        // The peer's side passes bytes untouched.
        termios tio{};
        ::tcgetattr(FSlave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(FSlave, TCSANOW, &tio);
    }
    ~TPty() {
        CloseMaster();
        if (FSlave >= 0) {
            ::close(FSlave);
        }
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    // "/dev/pts/N"
    [[nodiscard]] const std::string& Path() const { return FPath; }
    // The port name under /dev: "pts/N".
    [[nodiscard]] QString PortName() const { return QString::fromStdString(FPath.substr(5)); }
    [[nodiscard]] int Slave() const { return FSlave; }

    // The peer goes away: the slave side hangs up.
    void CloseMaster() {
        if (FMaster >= 0) {
            ::close(FMaster);
            FMaster = -1;
        }
    }

    void Send(const QByteArray& Data) {
        qsizetype done = 0;
        while (done < Data.size()) {
            const ssize_t n =
                ::write(FMaster, Data.constData() + done, static_cast<size_t>(Data.size() - done));
            if (n > 0) {
                done += n;
            } else {
                pollfd p{FMaster, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Whatever the program wrote, waiting at most WaitMs for the first byte.
    QByteArray Receive(int WaitMs) {
        QByteArray out;
        pollfd p{FMaster, POLLIN, 0};
        if (::poll(&p, 1, WaitMs) <= 0) {
            return out;
        }
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            out.append(buf, n);
        }
        return out;
    }

    // Reads until Count bytes have come or nothing came for WaitMs.
    QByteArray ReceiveExactly(qsizetype Count, int WaitMs = 5000) {
        QByteArray out;
        while (out.size() < Count) {
            const QByteArray part = Receive(WaitMs);
            if (part.isEmpty()) {
                break;
            }
            out += part;
        }
        return out;
    }

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FPath;
};
