#include "MonitoredDevice.h"

#include "RdsChangeLog.h"
#include "VantorParser.h"

#include <cmath>

const char* LinkStateName(TLinkState State) {
    switch (State) {
    case TLinkState::Connecting:
        return "connecting";
    case TLinkState::Receiving:
        return "receiving";
    case TLinkState::Waiting:
        return "waiting";
    case TLinkState::Stopped:
        return "stopped";
    }
    return "unknown";
}

namespace {

constexpr int32_t READ_PAUSE_MS = 250;

} // namespace

TMonitoredDevice::TMonitoredDevice(TMonitorTarget Target, const TReconnectPolicy& Policy, TMonitorLogSink Log,
                                   TClock Clock, TRandom Random, QObject* Parent)
    : QObject(Parent), FTarget(std::move(Target)), FPolicy(Policy), FLog(std::move(Log)),
      FClock(std::move(Clock)), FRandom(std::move(Random)),
      FDeviationLimitHz(std::round(FTarget.Config.MPXMin * 1000.0)) {
    FDev = std::make_unique<TDev>();
    FDev->SetID(FTarget.ID);
    FDev->SetPA(std::make_unique<TpaVantor>());
    FDev->SetConfig(FTarget.Config);
    FDev->SetSilent(false);
    // The session's conversation is the device window's; it is given no view,
    // and keeps no statistics for charts nobody draws.
    FSession = std::make_unique<TReceiverSession>(nullptr, TSessionKind::Headless);
    FSession->SetDevice(FDev.get());
    // Registered after the session's listener, so the session has taken a
    // status (and reset itself) before the policy looks at it.
    FDev->SetOnDeviceStatus(this, &TMonitoredDevice::OnStatus);
    FDev->SetOnDevicePacket(this, &TMonitoredDevice::OnPacket);
    connect(FSession.get(), &TReceiverSession::BasicFrameShown, this, [this] { OnFrame(); });
    connect(FSession.get(), &TReceiverSession::AnswerDropped, this, [this](quint16 CommandID, bool First) {
        if (First)
            FLog(QStringLiteral("%1: dropped an answer (record %2) no request waited for; a station's text "
                                "may spell records")
                     .arg(Label())
                     .arg(CommandID));
    });
}

TMonitoredDevice::~TMonitoredDevice() {
    Stop();
    FSession.reset();
    FDev.reset();
}

QString TMonitoredDevice::Label() const {
    const QString group = FTarget.Group.isEmpty() ? QStringLiteral("no group") : FTarget.Group;
    return QStringLiteral("\"%1\" (%2, ID %3)").arg(FTarget.Name, group).arg(FTarget.ID);
}

void TMonitoredDevice::Start() {
    if (FStarted)
        return;
    FStarted = true;
    ConnectNow();
}

void TMonitoredDevice::ConnectNow() {
    FReconnectAt = -1;
    FUnableToConnect = false;
    FWrongPassword = false;
    FPendingFirmware.clear();
    FLastSign = FClock();
    FOvershoot.Clear();
    SetState(TLinkState::Connecting);
    // A link the session still holds (one that failed without a disconnect
    // status) is let go first, as the window's button would.
    if (FSession->LinkInUse())
        FDev->Disconnect();
    FLog(QStringLiteral("%1: connecting").arg(Label()));
    FDev->Connect();
    // A link with nothing to read looks again after this pause. The window's
    // tenth of a second keeps its meters lively; the monitor's frame timing
    // absorbs a quarter, and a thousand idle links then wake 4,000 times a
    // second instead of 10,000.
    if (TConn* conn = FDev->Conn())
        conn->SetPollInterval(READ_PAUSE_MS);
}

void TMonitoredDevice::Tick() {
    if (FState == TLinkState::Stopped)
        return;
    const int64_t now = FClock();
    if (FState == TLinkState::Waiting) {
        if (FReconnectAt >= 0 && now >= FReconnectAt) {
            ++FReconnects;
            ConnectNow();
        }
        return;
    }
    if (now - FLastSign >= FPolicy.SilenceMs) {
        ScheduleReconnect(QStringLiteral("no measurements for %1 s").arg(FPolicy.SilenceMs / 1000.0));
        FDev->Disconnect();
    }
}

void TMonitoredDevice::Stop() {
    if (FState == TLinkState::Stopped && !FStarted)
        return;
    FStarted = false;
    const bool wasUp = FDev->Connected();
    SetState(TLinkState::Stopped);
    FReconnectAt = -1;
    FDev->Disconnect();
    FSession->Stop();
    if (wasUp)
        FLog(QStringLiteral("%1: disconnected").arg(Label()));
}

void TMonitoredDevice::OnStatus(TDev* /*Sender*/, TConnStatus Status) {
    if (FState == TLinkState::Stopped || FState == TLinkState::Waiting)
        return;
    if (Status == stConnected) {
        FLastSign = FClock();
        FLog(QStringLiteral("%1: connected").arg(Label()));
    } else if (Status == stUnableToConnect && !FUnableToConnect) {
        // The connection raises "Unable to Connect" and then, at once, the
        // attempt's own result: that one says why (and should it not come,
        // the silence check connects again all the same).
        FUnableToConnect = true;
    } else if (IsLinkLost(Status)) {
        QString why = FailureText(Status);
        if (FUnableToConnect && Status != stUnableToConnect)
            why = QStringLiteral("Unable to Connect: ") + why;
        ScheduleReconnect(why);
    } else if (FUnableToConnect) {
        ScheduleReconnect(QStringLiteral("Unable to Connect"));
    }
}

QString TMonitoredDevice::FailureText(TConnStatus Status) const {
    QString why;
    switch (Status) {
    case stConnectionRefused:
        why = QStringLiteral("connection refused (nothing listens on the receiver's address and port)");
        break;
    case stConnectTimeout:
        why = QStringLiteral("timed out (no answer from the receiver's address)");
        break;
    case stSocketError:
        why = QStringLiteral("network error");
        break;
    case stInvalidConnectionParams:
        why = QStringLiteral("the device's connection settings are not usable");
        break;
    default:
        why = QString::fromLatin1(ConnStatusName(Status));
        break;
    }
    // The transport's own words where it has them (a port another program holds, no
    // free descriptors, missing permissions): the status alone would not say what to mend.
    const TConn* conn = FDev->Conn();
    const QString reason = conn != nullptr ? conn->LastErrorReason() : QString();
    if (!reason.isEmpty())
        why += QStringLiteral(": ") + reason;
    if (FWrongPassword)
        why += QStringLiteral(": wrong password (the receiver refused the device's password)");
    return why;
}

// The session decodes RDS into texts (the PI as call letters in RBDS mode);
// the metrics want the code itself, so it is read from the frame here. The
// overshoot counts every basic frame as it arrives.
void TMonitoredDevice::OnPacket(TDev* /*Sender*/, const TChange* Changes, int Count) {
    if (FState == TLinkState::Stopped)
        return;
    // The session has read the packet first: a refused password shows here.
    if (FSession->Authenticated() == asWrongPass)
        FWrongPassword = true;
    // Until the receiver has proved it knows the password, its frames are
    // nobody's: the session ignores them, and so do the logs. Only its
    // firmware answer, which comes first, is kept for when it has.
    if (FSession->Authenticated() != asAuth) {
        for (int i = 0; i < Count; ++i) {
            RES_RMT_GET_FW_VER fw{};
            TCommandHeader h{};
            if (ReadRecord(Changes[i].Data, h) && h.CommandID == ID_RES_RMT_GET_FW_VER &&
                ReadRecord(Changes[i].Data, fw))
                FPendingFirmware =
                    QString::fromLatin1(fw.Ver, static_cast<int>(qstrnlen(fw.Ver, sizeof fw.Ver)));
        }
        return;
    }
    if (!FPendingFirmware.isEmpty()) {
        FFirmware = FPendingFirmware;
        FPendingFirmware.clear();
    }
    for (int i = 0; i < Count; ++i) {
        TCommandHeader h{};
        if (!ReadRecord(Changes[i].Data, h))
            continue;
        if (h.CommandID == ID_RES_RMT_GET_PAR_BASIC) {
            RES_RMT_GET_PAR_BASIC rec{};
            if (!ReadRecord(Changes[i].Data, rec))
                continue;
            FOvershoot.Add(FClock(), rec.mpx_lvl * 100.0, FDeviationLimitHz);
            emit BasicFrameReceived(rec);
        } else if (h.CommandID == ID_RES_RMT_PER_RDS) {
            RES_RMT_PER_RDS rec{};
            if (!ReadRecord(Changes[i].Data, rec))
                continue;
            FLastPI = rec.RDSBasic.PI;
            FLastPS = RdsIdentityOf(rec, FSession->ReceiverSwitches().RDS).PS;
            emit RdsFrameReceived(rec);
        }
    }
}

void TMonitoredDevice::OnFrame() {
    if (FState == TLinkState::Stopped)
        return;
    FLastSign = FClock();
    ++FFrames;
    // The frame's values first: whoever sees the receiver up must also see
    // what it measured, never the zeros of a receiver not yet heard.
    emit FrameShown();
    if (FState == TLinkState::Connecting) {
        FFailures = 0;
        SetState(TLinkState::Receiving);
        FLog(QStringLiteral("%1: receiving measurements").arg(Label()));
    }
}

void TMonitoredDevice::ScheduleReconnect(const QString& Why) {
    ++FFailures;
    const int delay = ReconnectDelayMs(FPolicy, FFailures, FRandom());
    FReconnectAt = FClock() + delay;
    SetState(TLinkState::Waiting);
    (FWarn ? FWarn : FLog)(QStringLiteral("%1: %2; connecting again in %3 s (failure %4 in a row)")
                               .arg(Label(), Why)
                               .arg(delay / 1000.0, 0, 'f', 1)
                               .arg(FFailures));
    emit ReconnectScheduled(FFailures, delay, Why);
}

void TMonitoredDevice::SetState(TLinkState State) {
    if (FState == State)
        return;
    FState = State;
    emit StateChanged(State);
}
