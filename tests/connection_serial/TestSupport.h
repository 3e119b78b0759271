// What the tests watch on a connection, and waiting for it without timing anything.
#pragma once

#include "Conn.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

// Records every status, received block and send event of one connection.
struct TConnLog {
    std::vector<TConnStatus> Statuses;
    QByteArray Received;
    std::vector<int32_t> Blocks;
    QByteArray Sent;
    int SendEvents = 0;

    void OnStatus(TConn*, TConnStatus Status) { Statuses.push_back(Status); }
    void OnData(TConn*, const QByteArray& Data, int32_t Count, double, uint32_t) {
        Received.append(Data.constData(), Count);
        Blocks.push_back(Count);
    }
    void OnSend(TConn*, const QByteArray& Data, int32_t Count, double, uint32_t PID) {
        EXPECT_EQ(PID, TConn::SendPID);
        Sent.append(Data.constData(), Count);
        ++SendEvents;
    }

    void Attach(TConn& Conn) {
        Conn.RegisterStatusEvent(this, &TConnLog::OnStatus);
        Conn.RegisterDataEvent(this, &TConnLog::OnData);
        Conn.RegisterSendEvent(this, &TConnLog::OnSend);
    }

    [[nodiscard]] bool Saw(TConnStatus Status) const {
        return std::find(Statuses.begin(), Statuses.end(), Status) != Statuses.end();
    }
    // The statuses after the first Skip ones.
    [[nodiscard]] std::vector<TConnStatus> From(size_t Skip) const {
        return {Statuses.begin() + static_cast<std::ptrdiff_t>(std::min(Skip, Statuses.size())),
                Statuses.end()};
    }
};

// Serves the user-interface thread until Done holds; false if it never does within a generous
// bound (a hung test fails instead of hanging).
inline bool WaitUntil(const std::function<bool()>& Done, int BoundMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > BoundMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Short pauses so a test runs in milliseconds rather than seconds.
inline void MakeQuick(TConn& Conn) {
    Conn.SetReconnectTimeout(5);
    Conn.SetPollInterval(2);
}

// Asks for a connection and waits for its outcome; true when connected.
inline bool ConnectAndWait(TConn& Conn, const TConnLog& Log) {
    const size_t before = Log.Statuses.size();
    if (!Conn.Connect()) {
        return false;
    }
    EXPECT_TRUE(WaitUntil([&] {
        const auto s = Log.From(before);
        return std::find(s.begin(), s.end(), stConnected) != s.end() ||
               std::find(s.begin(), s.end(), stDisconnected) != s.end();
    }));
    return Conn.Connected();
}
